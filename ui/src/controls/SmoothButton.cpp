#include "ui/controls/SmoothButton.h"

#include "ui/controls/RoundRectPath.h"

namespace ui {

kit::Color SmoothButton::fillColor() const {
    bool enabled = isEnabled();
    if (!enabled && disabledBkColor() != 0) {
        return disabledBkColor();
    }
    if (enabled && isPushed() && pushedBkColor() != 0) {
        return pushedBkColor();
    }
    if (enabled && isHot() && hotBkColor() != 0) {
        return hotBkColor();
    }
    return bkColor();
}

bool SmoothButton::paint(kit::PaintContext& pc, const kit::Control* stop) const {
    if (stop == this) {
        return false;
    }
    kit::Size round = borderRound();
    if (round.width <= 0 || round.height <= 0) {
        return Button::paint(pc, stop);
    }
    kit::Rect area = pos().intersected(pc.dirty);
    if (area.empty()) {
        return true;  // nothing of the control is being repainted
    }
    kit::Canvas& canvas = *pc.canvas;
    canvas.save();
    canvas.clipRect(area);
    canvas.setAntialias(kit::Antialias::Good);

    kit::Color fill = fillColor();
    if (kit::alphaOf(fill) != 0) {
        kit::Path path;
        addRoundRectPath(path, pos(), round.width, round.height, 0.0F);
        canvas.fill(path, fill, kit::FillRule::EvenOdd);
    }

    paintBkImage(pc);
    paintStatusImage(pc);
    paintForeColor(pc);
    paintForeImage(pc);
    paintText(pc);

    bool focused = (state() & kStateFocused) != 0 || isFocused();
    kit::Color border = focused && focusBorderColor() != 0 ? focusBorderColor() : borderColor();
    int width = borderSize();
    if (border != 0 && width > 0) {
        kit::Path path;
        addRoundRectPath(path, pos(), round.width, round.height, width / 2.0F);
        kit::StrokeStyle pen;
        pen.width = width;
        canvas.stroke(path, border, pen);
    }
    canvas.restore();
    return true;
}

}  // namespace ui
