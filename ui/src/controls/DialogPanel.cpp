#include "ui/controls/DialogPanel.h"

#include "ui/controls/RoundRectPath.h"

namespace ui {

void DialogPanel::paintBkColor(kit::PaintContext& pc) const {
    const double s = pc.factor();
    const kit::Rect& r = pos();
    kit::Path card;
    addRoundRectPathF(card, r.left + 0.5F, r.top + 0.5F, static_cast<float>(r.width() - 1),
                      static_cast<float>(r.height() - 1), static_cast<float>(kCornerRadius * s));
    kit::StrokeStyle pen;
    pen.width = s;
    pc.canvas->fill(card, kFill);
    pc.canvas->stroke(card, kOutline, pen);

    kit::Path highlight;
    highlight.moveTo(r.left + kCornerRadius * s, r.top + s);
    highlight.lineTo(r.right - kCornerRadius * s, r.top + s);
    pc.canvas->stroke(highlight, kHighlight, pen);
}

}  // namespace ui
