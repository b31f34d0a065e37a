#include "ui/WindowLook.h"

#include <cstdint>
#include <cstdlib>

#include "kit/Frame.h"
#include "kit/WindowHost.h"

// The icon images, linked from resources/icon (see ui/CMakeLists.txt).
#define VESK2_ICON_SYMBOLS(size)                            \
    extern const unsigned char vesk2_icon_##size##_begin[]; \
    extern const unsigned char vesk2_icon_##size##_end[];
extern "C" {
VESK2_ICON_SYMBOLS(256)
VESK2_ICON_SYMBOLS(128)
VESK2_ICON_SYMBOLS(64)
VESK2_ICON_SYMBOLS(48)
VESK2_ICON_SYMBOLS(32)
VESK2_ICON_SYMBOLS(24)
VESK2_ICON_SYMBOLS(16)
}
#undef VESK2_ICON_SYMBOLS

namespace ui {

kit::Size windowSizeForDpi(int dpi) {
    // Through the kit's whole-percent scale, as the layout's sizes are, so that window and
    // layout agree at every DPI (a plain dpi / 96 is two pixels wider at 100 DPI).
    const int scale = mulDiv(dpi, 100, 96);
    return {mulDiv(kWindowWidth, scale, 100), mulDiv(kWindowHeight, scale, 100)};
}

int cornerRadiusForScale(int scale) {
    return mulDiv(kCornerRadius, scale, 100);
}

std::vector<kit::IconImage> applicationIcon() {
    auto image = [](int size, const unsigned char* begin, const unsigned char* end) {
        return kit::IconImage{size, {begin, static_cast<std::size_t>(end - begin)}};
    };
    return {
        image(256, vesk2_icon_256_begin, vesk2_icon_256_end),
        image(128, vesk2_icon_128_begin, vesk2_icon_128_end),
        image(64, vesk2_icon_64_begin, vesk2_icon_64_end),
        image(48, vesk2_icon_48_begin, vesk2_icon_48_end),
        image(32, vesk2_icon_32_begin, vesk2_icon_32_end),
        image(24, vesk2_icon_24_begin, vesk2_icon_24_end),
        image(16, vesk2_icon_16_begin, vesk2_icon_16_end),
    };
}

int applyWindowMetrics(kit::Window& window) {
    kit::WindowHost* host = window.host();
    if (host == nullptr) {
        return 0;
    }
    host->setIcon(applicationIcon());
    // The screen's scale, or a smaller one at which the window fits the work area; the
    // window takes the layout's size at the scale the kit took.
    window.fitToScreen();
    return window.dpi();
}

bool onLayeredPaint(CornerMask& mask, const kit::Window& window, kit::Message& message) {
    if (message.paintRect == nullptr || message.frame == nullptr || !window.isLayered()) {
        return false;
    }
    const kit::Frame& frame = *message.frame;
    if (frame.bits == nullptr) {
        return true;  // nothing to shape: shown with square corners
    }
    CornerMask::FrameBits bits;
    bits.bits = frame.bits;
    bits.width = frame.width;
    bits.height = frame.height;
    bits.stride = frame.stride;
    bits.bottomUp = frame.bottomUp;
    bits.clip = *message.paintRect;
    bits.radius = cornerRadiusForScale(window.scale());
    mask.apply(bits);
    return true;
}

}  // namespace ui
