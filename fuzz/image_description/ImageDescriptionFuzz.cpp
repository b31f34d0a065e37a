// The image description parser with any bytes as the attribute value, placing the image
// in a few controls at the DPI scales the window uses.
//
// Oracle: the drawn part never reaches past the control's right or bottom edge.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Check.h"
#include "kit/ImageDescription.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto image = kit::ImageDescription::parse(text);
    if (!image) {
        return 0;
    }
    FUZZ_CHECK(!image->file.empty());
    (void)image->isVector();
    const kit::Rect controls[] = {{0, 0, 960, 640}, {40, 72, 56, 88}, {300, 10, 300, 10}};
    for (const auto& control : controls) {
        for (const int scale : {100, 125, 150, 200, 300}) {
            (void)image->destination(control, scale);
            const kit::Rect visible = image->visiblePart(control, scale);
            if (!visible.empty()) {
                FUZZ_CHECK(visible.right <= control.right);
                FUZZ_CHECK(visible.bottom <= control.bottom);
            }
        }
    }
    return 0;
}
