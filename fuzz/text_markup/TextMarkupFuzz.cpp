// The text markup parser with any bytes as the marked-up text.
//
// Oracle: the runs hold exactly the shown text, none of them empty, and every colour is
// opaque.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Check.h"
#include "kit/Markup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto runs = kit::parseMarkup(text);
    std::string joined;
    for (const auto& run : runs) {
        FUZZ_CHECK(!run.text.empty());
        if (run.color) {
            FUZZ_CHECK((*run.color >> 24) == 0xFF);
        }
        joined += run.text;
    }
    FUZZ_CHECK(joined == kit::stripMarkup(text));
    return 0;
}
