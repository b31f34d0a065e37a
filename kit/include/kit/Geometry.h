#pragma once

// Plain value types of the kit: points, sizes, rectangles and ARGB colours.
// Rectangles are half-open: a pixel (x, y) is inside when left <= x < right and
// top <= y < bottom. All coordinates are window client pixels.

#include <algorithm>
#include <cstdint>

namespace kit {

// A colour as 0xAARRGGBB: alpha first, then red, green, blue, not premultiplied.
// 0 means "not set" wherever the kit treats a colour as optional.
using Color = std::uint32_t;

constexpr std::uint8_t alphaOf(Color c) {
    return static_cast<std::uint8_t>(c >> 24);
}
constexpr std::uint8_t redOf(Color c) {
    return static_cast<std::uint8_t>(c >> 16);
}
constexpr std::uint8_t greenOf(Color c) {
    return static_cast<std::uint8_t>(c >> 8);
}
constexpr std::uint8_t blueOf(Color c) {
    return static_cast<std::uint8_t>(c);
}

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    constexpr int width() const { return right - left; }
    constexpr int height() const { return bottom - top; }
    constexpr bool empty() const { return right <= left || bottom <= top; }
    constexpr bool contains(Point p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    // True when `inner` lies completely inside this rectangle.
    constexpr bool containsRect(const Rect& inner) const {
        return inner.left >= left && inner.top >= top && inner.right <= right &&
               inner.bottom <= bottom;
    }
    constexpr bool intersects(const Rect& o) const { return !intersected(o).empty(); }
    constexpr Rect intersected(const Rect& o) const {
        return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
                std::min(bottom, o.bottom)};
    }
    // The smallest rectangle holding both; an empty side is ignored.
    constexpr Rect united(const Rect& o) const {
        if (empty()) {
            return o;
        }
        if (o.empty()) {
            return *this;
        }
        return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right),
                std::max(bottom, o.bottom)};
    }
    // Moves each edge inwards by the matching field of `margins`.
    constexpr Rect deflated(const Rect& margins) const {
        return {left + margins.left, top + margins.top, right - margins.right,
                bottom - margins.bottom};
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace kit
