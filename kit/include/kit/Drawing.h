#pragma once

// Small cairo helpers that the kit's painting steps use and that custom controls may use
// in their own steps. Coordinates are window client pixels; colours are 0xAARRGGBB.

#include <cairo.h>

#include "kit/Geometry.h"

namespace kit {

// Sets `c` as the cairo source colour (cairo premultiplies it when it paints).
void setSourceColor(cairo_t* cr, Color c);

// Adds a closed rounded rectangle whose corners are quarter ellipses of `ellipseWidth`
// by `ellipseHeight` (the full ellipse, as a corner size attribute gives it). The ellipse
// is clamped to the rectangle, so a corner as large as the rectangle gives round ends.
void addRoundRectPath(cairo_t* cr, double x, double y, double width, double height,
                      double ellipseWidth, double ellipseHeight);

// Fills `rect` with `c` (nothing for a fully transparent colour).
void fillRect(cairo_t* cr, const Rect& rect, Color c);

}  // namespace kit
