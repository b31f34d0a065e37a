#pragma once

// One painted frame of a window: a cairo ARGB32 image surface the size of the client
// area. Pixels are 32 bits, premultiplied by alpha, stored blue, green, red, alpha in
// memory on little-endian machines; rows run top-down (`bottomUp` is always false here,
// it is carried for code that also handles bottom-up bitmaps).

#include <cstdint>

typedef struct _cairo_surface cairo_surface_t;

namespace kit {

struct Frame {
    std::uint8_t* bits = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;  // bytes per row
    bool bottomUp = false;
    cairo_surface_t* surface = nullptr;  // owned by the window

    // The pixel at (x, y) as 0xAARRGGBB, premultiplied; 0 outside the frame.
    std::uint32_t pixel(int x, int y) const;
};

}  // namespace kit
