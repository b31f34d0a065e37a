#include "kit/Drawing.h"

#include <algorithm>

namespace kit {

void setSourceColor(cairo_t* cr, Color c) {
    cairo_set_source_rgba(cr, redOf(c) / 255.0, greenOf(c) / 255.0, blueOf(c) / 255.0,
                          alphaOf(c) / 255.0);
}

void addRoundRectPath(cairo_t* cr, double x, double y, double width, double height,
                      double ellipseWidth, double ellipseHeight) {
    double rx = std::clamp(ellipseWidth, 0.0, width) / 2.0;
    double ry = std::clamp(ellipseHeight, 0.0, height) / 2.0;
    cairo_new_sub_path(cr);
    if (rx <= 0.0 || ry <= 0.0) {
        cairo_rectangle(cr, x, y, width, height);
        return;
    }
    // One quarter ellipse per corner: scale a unit circle arc into each corner box.
    auto corner = [&](double cx, double cy, double from, double to) {
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, rx, ry);
        cairo_arc(cr, 0, 0, 1, from, to);
        cairo_restore(cr);
    };
    constexpr double kPi = 3.14159265358979323846;
    corner(x + width - rx, y + ry, -kPi / 2, 0);
    corner(x + width - rx, y + height - ry, 0, kPi / 2);
    corner(x + rx, y + height - ry, kPi / 2, kPi);
    corner(x + rx, y + ry, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

void fillRect(cairo_t* cr, const Rect& rect, Color c) {
    if (alphaOf(c) == 0 || rect.empty()) {
        return;
    }
    setSourceColor(cr, c);
    cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
    cairo_fill(cr);
}

}  // namespace kit
