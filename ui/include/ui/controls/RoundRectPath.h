#pragma once

// Rounded-rectangle paths for the custom controls. Corners are quarter arcs of an
// ellipse given by its bounding box, in the order top-left, top-right, bottom-right,
// bottom-left, and the figure is closed. Coordinates are window client pixels.

#include "kit/Canvas.h"
#include "kit/Geometry.h"

namespace ui {

// Where a drawing at the default pixel offset lands on the kit's canvas. That offset
// takes integer coordinates as pixel centres, while the canvas (like the half-pixel
// offset of SmoothButton and CodeLabel) takes them as pixel corners; so a drawing made
// for the default offset (DialogPanel, DialogBackdrop) is moved right and down by half a
// pixel. A one-pixel line at x + 0.5 therefore covers half of pixel x and half of pixel
// x + 1, and a two-pixel line there covers both pixels fully.
inline constexpr float kDefaultPixelOffset = 0.5F;

// The control rectangle `rect` moved inwards by `inset` on every side, with corners of
// an ellipse `cx` x `cy` wide (also shrunk by the inset). The ellipse is clamped to the
// inner rectangle itself, not to half of it, and to at least one pixel: a corner size as
// large as the control gives fully round ends.
//
//   x = left + d, y = top + d, w = width - 2d, h = height - 2d
//   ew = max(1, min(cx - 2d, w)), eh = max(1, min(cy - 2d, h))
void addRoundRectPath(kit::Path& path, const kit::Rect& rect, int cx, int cy, float inset);

// A rectangle with circular corners of `radius`, without any clamping: the corner
// squares are 2 * radius wide even when the rectangle is smaller. A radius of 0 or less
// gives square corners.
void addRoundRectPathF(kit::Path& path, float x, float y, float width, float height, float radius);

}  // namespace ui
