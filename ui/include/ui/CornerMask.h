#pragma once

// CornerMask: the anti-aliased rounded outline of the borderless, per-pixel-alpha
// window. Each painted frame passes through apply(), which fades the four corners out
// along quarter circles; everything else in the frame stays as painted.

#include <cstdint>
#include <vector>

#include "kit/Geometry.h"

namespace ui {

class CornerMask {
public:
    // One frame to mask: 32-bit pixels, bytes blue, green, red, alpha, premultiplied.
    struct FrameBits {
        std::uint8_t* bits = nullptr;
        int width = 0;
        int height = 0;
        int stride = 0;         // bytes per row
        bool bottomUp = false;  // rows stored bottom row first
        kit::Rect clip;         // only pixels inside are changed
        int radius = 0;         // the wanted corner radius in pixels
    };

    // Fills the coverage table for radius r: entry (i, j) is the share, 0 to 255, of the
    // 8 x 8 sample points of pixel (column j, row i) of an r x r corner square that lie
    // inside the circle of radius r centred on the square's inner corner (r, r);
    // (count * 255 + 32) / 64. Entry (0, 0) is the outermost pixel of the top-left corner.
    void build(int r);

    // Masks the corners of `frame`:
    //   r = max(0, min(radius, min(width, height) / 2)); no bits or r = 0: nothing;
    //   the table is rebuilt when r differs from the one it was built for;
    //   every corner pixel with coverage c < 255 that lies inside clip gets its colours
    //   scaled by c / 255 (rounded) and the alpha c. Pixels of full coverage are never
    //   written.
    void apply(const FrameBits& frame);

    int radius() const { return radius_; }
    const std::vector<std::uint8_t>& coverage() const { return coverage_; }

private:
    int radius_ = 0;
    std::vector<std::uint8_t> coverage_;
};

}  // namespace ui
