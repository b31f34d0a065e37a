#include "ui/controls/DialogPanel.h"

#include "ui/controls/RoundRectPath.h"

namespace ui {

void DialogPanel::paintBkColor(kit::PaintContext& pc) const {
    const double s = pc.factor();
    const kit::Rect& r = pos();
    // Drawn at the default pixel offset: the card's path at (left + 0.5, top + 0.5) puts
    // the outline across the panel's first and second pixel (half each at 100 %, both
    // whole at 200 %), and the half that falls past the right and bottom edges is cut off.
    const float o = kDefaultPixelOffset;
    kit::Path card;
    addRoundRectPathF(card, r.left + 0.5F + o, r.top + 0.5F + o, static_cast<float>(r.width() - 1),
                      static_cast<float>(r.height() - 1), static_cast<float>(kCornerRadius * s));
    kit::StrokeStyle pen;
    pen.width = s;
    pc.canvas->fill(card, kFill);
    pc.canvas->stroke(card, kOutline, pen);

    kit::Path highlight;
    highlight.moveTo(r.left + kCornerRadius * s + o, r.top + s + o);
    highlight.lineTo(r.right - kCornerRadius * s + o, r.top + s + o);
    pc.canvas->stroke(highlight, kHighlight, pen);
}

}  // namespace ui
