#include "kit/Frame.h"

#include <cstddef>

namespace kit {

std::uint32_t Frame::pixel(int x, int y) const {
    if (!bits || x < 0 || y < 0 || x >= width || y >= height) {
        return 0;
    }
    int row = bottomUp ? height - 1 - y : y;
    const std::uint8_t* p = bits + static_cast<std::ptrdiff_t>(row) * stride + x * 4;
    // Bytes are blue, green, red, alpha in memory.
    return (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) |
           p[0];
}

}  // namespace kit
