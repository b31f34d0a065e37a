#pragma once

// The arithmetic of the GTK host, kept apart from GTK so that it can be checked without a
// display: the effective DPI of a window, the outline that cuts a frame's transparent
// corners when no compositing manager shows per-pixel alpha, and where a tooltip goes.

#include <vector>

#include "kit/Frame.h"
#include "kit/Geometry.h"

namespace hosts {

// The DPI, in device pixels, that a window on this desktop is drawn at. GTK's convention:
// text is laid out at the screen resolution (Xft.dpi times GDK_DPI_SCALE; GTK answers -1
// when it has none, taken as 96) in logical pixels, and a logical pixel is `scaleFactor`
// device pixels (GDK_SCALE or the monitor's factor). The product is rounded and clamped
// to the range the kit accepts (kit::Window::kMinDpi .. kMaxDpi); this is the one place
// that clamps, so the window's size and its layout both follow the same value.
int effectiveDpi(double resolution, int scaleFactor);

// The opaque part of `frame` as horizontal bands in logical pixels (one logical pixel is
// `scaleFactor` frame pixels): for each band the span from the first to the last pixel
// whose alpha is at least half, sampled on the band's middle device row; consecutive rows
// with the same span share one band; rows without such a pixel are left out. Inner
// transparency is kept (only the outline is cut). Empty for a frame without pixels.
std::vector<kit::Rect> opaqueOutline(const kit::Frame& frame, int scaleFactor);

// Where a tooltip of `tip` size goes for the control `anchor` under the pointer at
// `pointer` (all in the same screen coordinates), so that it lies within `workArea`:
// below the control, starting at the pointer's column; flipped above the control when
// there is no room below; moved left when it would leave the work area on the right;
// never above or left of the work area (a tooltip larger than the work area keeps its
// top-left corner inside).
kit::Point tooltipPosition(const kit::Rect& anchor, kit::Point pointer, kit::Size tip,
                           const kit::Rect& workArea);

}  // namespace hosts
