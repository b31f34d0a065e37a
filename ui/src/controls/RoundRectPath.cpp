#include "ui/controls/RoundRectPath.h"

#include <algorithm>

namespace ui {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Adds the quarter of the ellipse inside the box (x, y, w, h) that starts at
// `startDegrees` (clockwise from the positive x axis, y pointing down) and sweeps 90
// degrees. A box without area contributes its start corner as a point.
void addArc(kit::Path& path, double x, double y, double w, double h, double startDegrees) {
    if (w <= 0.0 || h <= 0.0) {
        double px = startDegrees == 0.0 || startDegrees == 270.0 ? x + std::max(w, 0.0) : x;
        double py = startDegrees == 0.0 || startDegrees == 90.0 ? y + std::max(h, 0.0) : y;
        path.lineTo(px, py);
        return;
    }
    double from = startDegrees * kPi / 180.0;
    path.arc(x + w / 2.0, y + h / 2.0, w / 2.0, h / 2.0, from, from + kPi / 2.0);
}

}  // namespace

void addRoundRectPath(kit::Path& path, const kit::Rect& rect, int cx, int cy, float inset) {
    double d = inset;
    double x = rect.left + d;
    double y = rect.top + d;
    double w = rect.right - rect.left - 2.0 * d;
    double h = rect.bottom - rect.top - 2.0 * d;
    double ew = std::max(1.0, std::min(cx - 2.0 * d, w));
    double eh = std::max(1.0, std::min(cy - 2.0 * d, h));
    path.newFigure();
    addArc(path, x, y, ew, eh, 180.0);
    addArc(path, x + w - ew, y, ew, eh, 270.0);
    addArc(path, x + w - ew, y + h - eh, ew, eh, 0.0);
    addArc(path, x, y + h - eh, ew, eh, 90.0);
    path.close();
}

void addRoundRectPathF(kit::Path& path, float x, float y, float width, float height, float radius) {
    double e = 2.0 * radius;
    path.newFigure();
    addArc(path, x, y, e, e, 180.0);
    addArc(path, x + width - e, y, e, e, 270.0);
    addArc(path, x + width - e, y + height - e, e, e, 0.0);
    addArc(path, x, y + height - e, e, e, 90.0);
    path.close();
}

}  // namespace ui
