#pragma once

// Antialiased coverage of paths, computed in memory: fills and strokes become
// premultiplied pixels that Direct2D lays over the target as bitmaps. Direct2D
// implementations differ in how (and whether) they smooth edges; this keeps the edges
// exact areas everywhere, as the cairo backend's are.

#include <cstdint>
#include <vector>

#include "kit/Canvas.h"

namespace kit::direct2d {

// A figure of a flattened path.
struct Polyline {
    std::vector<PointF> points;
    bool closed = false;
};

// `path` as polylines: arcs become lines within a tenth of a pixel of them.
std::vector<Polyline> flatten(const Path& path);

// The dashes of `lines`: each figure starts the pattern afresh at `offset` into it.
// `pattern` has an even number of lengths, none negative, not all zero.
std::vector<Polyline> dashed(const std::vector<Polyline>& lines, const std::vector<double>& pattern,
                             double offset);

// The outline of `lines` stroked `width` wide (flat ends, mitred joins up to a limit of
// 10, bevelled beyond), as closed figures to fill with the non-zero rule.
std::vector<Polyline> strokeOutline(const std::vector<Polyline>& lines, double width);

// The smallest whole-pixel rectangle around the points of `lines`.
Rect boundsOf(const std::vector<Polyline>& lines);

// Coverage (0 to 1) of each pixel of `area` by `lines` filled with `rule`, every figure
// closed; row after row.
std::vector<float> coverage(const std::vector<Polyline>& lines, FillRule rule, const Rect& area);

}  // namespace kit::direct2d
