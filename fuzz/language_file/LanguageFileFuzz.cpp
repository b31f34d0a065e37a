// The language document loader with any bytes as "languages/<code>.xml".
//
// Oracle: a failed load leaves the table as it was; a successful one stores only valid
// UTF-8.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Check.h"
#include "platform/TextCodec.h"
#include "ui/LanguageTable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string document(reinterpret_cast<const char*>(data), size);
    const ui::PackageFileReader package =
        [&document](std::string_view path) -> std::optional<std::string> {
        if (path == "languages/en.xml") {
            return document;
        }
        return std::nullopt;
    };

    ui::TextMap texts{{"brand", "before"}};
    const ui::TextMap before = texts;
    if (!ui::loadLanguageFile(package, "en", texts)) {
        FUZZ_CHECK(texts == before);
        return 0;
    }
    for (const auto& [id, text] : texts) {
        FUZZ_CHECK(platform::text::isValidUtf8(id) && platform::text::isValidUtf8(text));
    }
    return 0;
}
