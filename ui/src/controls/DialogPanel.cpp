#include "ui/controls/DialogPanel.h"

#include "kit/Drawing.h"
#include "ui/controls/RoundRectPath.h"

namespace ui {

void DialogPanel::paintBkColor(kit::PaintContext& pc) const {
    const double s = pc.factor();
    const kit::Rect& r = pos();
    cairo_t* cr = pc.cr;
    cairo_save(cr);
    cairo_new_path(cr);
    addRoundRectPathF(cr, r.left + 0.5F, r.top + 0.5F, static_cast<float>(r.width() - 1),
                      static_cast<float>(r.height() - 1), static_cast<float>(kCornerRadius * s));
    kit::setSourceColor(cr, kFill);
    cairo_fill_preserve(cr);
    kit::setSourceColor(cr, kOutline);
    cairo_set_line_width(cr, s);
    cairo_stroke(cr);

    kit::setSourceColor(cr, kHighlight);
    cairo_move_to(cr, r.left + kCornerRadius * s, r.top + s);
    cairo_line_to(cr, r.right - kCornerRadius * s, r.top + s);
    cairo_stroke(cr);
    cairo_restore(cr);
}

}  // namespace ui
