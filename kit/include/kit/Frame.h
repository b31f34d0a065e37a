#pragma once

// One painted frame of a window: the client area's pixels. Pixels are 32 bits,
// premultiplied by alpha, stored blue, green, red, alpha in memory on little-endian
// machines; rows run top-down (`bottomUp` is always false here, it is carried for code
// that also handles bottom-up bitmaps). The drawing backend owns the pixels
// (kit/Graphics.h); `bits` is null when there is no frame.

#include <cstdint>

namespace kit {

struct Frame {
    std::uint8_t* bits = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;  // bytes per row
    bool bottomUp = false;

    // The pixel at (x, y) as 0xAARRGGBB, premultiplied; 0 outside the frame.
    std::uint32_t pixel(int x, int y) const;
};

}  // namespace kit
