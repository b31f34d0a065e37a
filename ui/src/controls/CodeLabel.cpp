#include "ui/controls/CodeLabel.h"

#include <algorithm>

#include "kit/Drawing.h"
#include "ui/controls/RoundRectPath.h"

namespace ui {

void CodeLabel::paintBorder(kit::PaintContext& pc) const {
    float w = static_cast<float>(borderSize());
    if (w <= 0.0F || borderColor() == 0) {
        return;
    }
    const kit::Rect& r = pos();
    float x = r.left + w / 2.0F;
    float y = r.top + w / 2.0F;
    float width = static_cast<float>(r.width()) - w;
    float height = static_cast<float>(r.height()) - w;
    float e = std::min(static_cast<float>(borderRound().width), std::min(width, height));
    if (e <= 0.0F) {
        Label::paintBorder(pc);
        return;
    }
    cairo_t* cr = pc.cr;
    cairo_save(cr);
    cairo_new_path(cr);
    addRoundRectPathF(cr, x, y, width, height, e / 2.0F);
    // A dash three pen widths long followed by a gap of one.
    double dashes[] = {3.0 * w, 1.0 * w};
    cairo_set_dash(cr, dashes, 2, 0.0);
    kit::setSourceColor(cr, borderColor());
    cairo_set_line_width(cr, w);
    cairo_stroke(cr);
    cairo_restore(cr);
}

}  // namespace ui
