#include "ui/controls/CodeLabel.h"

#include <algorithm>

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
    kit::Path path;
    addRoundRectPathF(path, x, y, width, height, e / 2.0F);
    kit::StrokeStyle style;
    style.width = w;
    // A dash three pen widths long followed by a gap of one.
    style.dashes = {3.0 * w, 1.0 * w};
    pc.canvas->stroke(path, borderColor(), style);
}

}  // namespace ui
