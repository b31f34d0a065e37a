#include "kit/Canvas.h"

#include <algorithm>

namespace kit {

void Path::addRoundedRect(const RectF& r, const CornerRadii& radii) {
    auto clamped = [&](PointF c) {
        return PointF{std::clamp(c.x, 0.0, std::max(0.0, r.width / 2.0)),
                      std::clamp(c.y, 0.0, std::max(0.0, r.height / 2.0))};
    };
    auto square = [](PointF c) { return c.x <= 0.0 || c.y <= 0.0; };
    PointF tl = clamped(radii.topLeft);
    PointF tr = clamped(radii.topRight);
    PointF br = clamped(radii.bottomRight);
    PointF bl = clamped(radii.bottomLeft);
    if (square(tl) && square(tr) && square(br) && square(bl)) {
        newFigure();
        addRect(r.x, r.y, r.width, r.height);
        return;
    }
    constexpr double kPi = 3.14159265358979323846;
    double right = r.x + r.width;
    double bottom = r.y + r.height;
    // One quarter ellipse per corner, clockwise from the top-right one; a square corner
    // is its corner point.
    auto corner = [&](PointF c, double cx, double cy, double px, double py, double from) {
        if (square(c)) {
            lineTo(px, py);
        } else {
            arc(cx, cy, c.x, c.y, from, from + kPi / 2);
        }
    };
    newFigure();
    corner(tr, right - tr.x, r.y + tr.y, right, r.y, -kPi / 2);
    corner(br, right - br.x, bottom - br.y, right, bottom, 0);
    corner(bl, r.x + bl.x, bottom - bl.y, r.x, bottom, kPi / 2);
    corner(tl, r.x + tl.x, r.y + tl.y, r.x, r.y, kPi);
    close();
}

bool Paint::invisible() const {
    if (stops.empty()) {
        return alphaOf(color) == 0;
    }
    return std::all_of(stops.begin(), stops.end(),
                       [](const GradientStop& s) { return alphaOf(s.color) == 0; });
}

void Canvas::fillRect(const Rect& rect, Color color) {
    if (alphaOf(color) == 0 || rect.empty()) {
        return;
    }
    Path path;
    path.addRect(rect.left, rect.top, rect.width(), rect.height());
    fill(path, color);
}

}  // namespace kit
