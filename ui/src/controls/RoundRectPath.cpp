#include "ui/controls/RoundRectPath.h"

#include <algorithm>

namespace ui {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Adds the quarter of the ellipse inside the box (x, y, w, h) that starts at
// `startDegrees` (clockwise from the positive x axis, y pointing down) and sweeps 90
// degrees. A box without area contributes its start corner as a point.
void addArc(cairo_t* cr, double x, double y, double w, double h, double startDegrees) {
    if (w <= 0.0 || h <= 0.0) {
        double px = startDegrees == 0.0 || startDegrees == 270.0 ? x + std::max(w, 0.0) : x;
        double py = startDegrees == 0.0 || startDegrees == 90.0 ? y + std::max(h, 0.0) : y;
        cairo_line_to(cr, px, py);
        return;
    }
    double from = startDegrees * kPi / 180.0;
    cairo_save(cr);
    cairo_translate(cr, x + w / 2.0, y + h / 2.0);
    cairo_scale(cr, w / 2.0, h / 2.0);
    cairo_arc(cr, 0.0, 0.0, 1.0, from, from + kPi / 2.0);
    cairo_restore(cr);
}

}  // namespace

void addRoundRectPath(cairo_t* cr, const kit::Rect& rect, int cx, int cy, float inset) {
    double d = inset;
    double x = rect.left + d;
    double y = rect.top + d;
    double w = rect.right - rect.left - 2.0 * d;
    double h = rect.bottom - rect.top - 2.0 * d;
    double ew = std::max(1.0, std::min(cx - 2.0 * d, w));
    double eh = std::max(1.0, std::min(cy - 2.0 * d, h));
    cairo_new_sub_path(cr);
    addArc(cr, x, y, ew, eh, 180.0);
    addArc(cr, x + w - ew, y, ew, eh, 270.0);
    addArc(cr, x + w - ew, y + h - eh, ew, eh, 0.0);
    addArc(cr, x, y + h - eh, ew, eh, 90.0);
    cairo_close_path(cr);
}

void addRoundRectPathF(cairo_t* cr, float x, float y, float width, float height, float radius) {
    double e = 2.0 * radius;
    cairo_new_sub_path(cr);
    addArc(cr, x, y, e, e, 180.0);
    addArc(cr, x + width - e, y, e, e, 270.0);
    addArc(cr, x + width - e, y + height - e, e, e, 0.0);
    addArc(cr, x, y + height - e, e, e, 90.0);
    cairo_close_path(cr);
}

}  // namespace ui
