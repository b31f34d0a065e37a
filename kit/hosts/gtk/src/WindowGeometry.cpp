/*
 * Three stateless geometry helpers: a DPI from a reported resolution and scale factor, clamped to
 * the kit's range; the opaque outline of a frame as row bands in logical pixels; and a tooltip's
 * top-left corner kept inside a work area.
 */
#include "hosts/WindowGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "kit/Window.h"

namespace hosts {

namespace {

// The space between a control and its tooltip, in logical pixels.
constexpr int kTooltipGap = 4;

}  // namespace

int effectiveDpi(double resolution, int scaleFactor) {
    const double logical = resolution > 0 ? resolution : 96.0;  // also refuses NaN
    // A scale factor of zero or less counts as 1, so a resolution of 96 at factor 2 gives 192
    // before the clamp.
    const double dpi = std::round(logical * std::max(1, scaleFactor));
    return static_cast<int>(std::clamp(dpi, static_cast<double>(kit::Window::kMinDpi),
                                       static_cast<double>(kit::Window::kMaxDpi)));
}

std::vector<kit::Rect> opaqueOutline(const kit::Frame& frame, int scaleFactor) {
    std::vector<kit::Rect> bands;
    if (!frame.bits || frame.width <= 0 || frame.height <= 0) {
        return bands;
    }
    const int f = std::max(1, scaleFactor);
    auto opaque = [&](int row, int x) {
        const std::uint8_t* p = frame.bits + static_cast<std::ptrdiff_t>(row) * frame.stride +
                                static_cast<std::ptrdiff_t>(x) * 4;
        return p[3] >= 128;  // bytes blue, green, red, alpha
    };
    // Rounds up, so a partial last logical row still gets a band: height 5 at factor 2 gives 3
    // rows, sampling device rows 1, 3 and 4 (5 clamped to the last).
    const int rows = (frame.height + f - 1) / f;
    for (int y = 0; y < rows; ++y) {
        const int deviceRow = std::min(y * f + f / 2, frame.height - 1);
        const int row = frame.bottomUp ? frame.height - 1 - deviceRow : deviceRow;
        int first = 0;
        while (first < frame.width && !opaque(row, first)) {
            ++first;
        }
        if (first == frame.width) {
            continue;
        }
        int last = frame.width - 1;
        // Needs no lower bound: the scan from the left found an opaque pixel, so this loop stops
        // at or before `first`.
        while (!opaque(row, last)) {
            --last;
        }
        // Device columns become logical ones: first 3 and last 8 at factor 2 give left 1 and right
        // 5.
        const kit::Rect band{first / f, y, last / f + 1, y + 1};
        // A band extends the previous one only when it has the same columns and follows it
        // directly. A transparent row in between leaves the previous band's bottom short of y, so
        // a new band starts.
        if (!bands.empty() && bands.back().bottom == y && bands.back().left == band.left &&
            bands.back().right == band.right) {
            bands.back().bottom = y + 1;
        } else {
            bands.push_back(band);
        }
    }
    return bands;
}

kit::Point tooltipPosition(const kit::Rect& anchor, kit::Point pointer, kit::Size tip,
                           const kit::Rect& workArea) {
    kit::Point at{pointer.x, anchor.bottom + kTooltipGap};
    if (at.y + tip.height > workArea.bottom) {
        const int above = anchor.top - kTooltipGap - tip.height;
        // When neither below nor above fits, the tip is pinned to the bottom of the work area.
        at.y = above >= workArea.top ? above : workArea.bottom - tip.height;
    }
    at.x = std::min(at.x, workArea.right - tip.width);
    at.x = std::max(at.x, workArea.left);
    // Applied last, so a tip taller than the work area starts at its top. Likewise a tip wider
    // than the work area starts at its left edge.
    at.y = std::max(at.y, workArea.top);
    return at;
}

}  // namespace hosts
