/*
 * Rounds the four corners of a 32-bit frame in place. build precomputes, for one quarter circle of
 * radius r, how much of each corner pixel lies inside the circle. apply turns that coverage into
 * the alpha of every corner pixel and mirrors the one table to all four corners. The table is kept
 * between calls and rebuilt only when the radius changes.
 */
#include "ui/CornerMask.h"

#include <algorithm>
#include <cstddef>

namespace ui {

void CornerMask::build(int r) {
    r = std::max(0, r);
    radius_ = r;
    coverage_.assign(static_cast<std::size_t>(r) * static_cast<std::size_t>(r), 0);
    const double rr = static_cast<double>(r) * r;
    for (int i = 0; i < r; ++i) {
        for (int j = 0; j < r; ++j) {
            int count = 0;
            // Each pixel is sampled 8 x 8 times against a circle centred at (r, r); 32 of 64
            // samples inside gives (32 * 255 + 32) / 64 = 128.
            for (int k = 0; k < 8; ++k) {
                double dy = i + (k + 0.5) / 8.0 - r;
                for (int l = 0; l < 8; ++l) {
                    double dx = j + (l + 0.5) / 8.0 - r;
                    if (rr >= dx * dx + dy * dy) {
                        ++count;
                    }
                }
            }
            coverage_[static_cast<std::size_t>(i) * r + j] =
                static_cast<std::uint8_t>((count * 255 + 32) / 64);
        }
    }
}

void CornerMask::apply(const FrameBits& frame) {
    // The radius is capped at half the shorter side: radius 12 on a 20 x 16 frame becomes 8.
    int r = std::max(0, std::min(frame.radius, std::min(frame.width, frame.height) / 2));
    if (frame.bits == nullptr || r == 0) {
        return;
    }
    if (r != radius_) {
        build(r);
    }
    auto mask = [&](int x, int y, unsigned c) {
        if (!frame.clip.contains({x, y})) {
            return;
        }
        // Bottom-up frames store the last row first.
        int row = frame.bottomUp ? frame.height - 1 - y : y;
        std::uint8_t* p = frame.bits + static_cast<std::ptrdiff_t>(row) * frame.stride +
                          static_cast<std::ptrdiff_t>(x) * 4;
        // Colour is scaled by the same coverage that becomes the alpha, rounded to nearest.
        for (int channel = 0; channel < 3; ++channel) {
            p[channel] = static_cast<std::uint8_t>((p[channel] * c + 127) / 255);
        }
        p[3] = static_cast<std::uint8_t>(c);
    };
    for (int i = 0; i < r; ++i) {
        for (int j = 0; j < r; ++j) {
            unsigned c = coverage_[static_cast<std::size_t>(i) * r + j];
            // Pixels fully inside the circle stay untouched.
            if (c == 255) {
                continue;
            }
            mask(j, i, c);
            mask(frame.width - j - 1, i, c);
            mask(j, frame.height - i - 1, c);
            mask(frame.width - j - 1, frame.height - i - 1, c);
        }
    }
}

}  // namespace ui
