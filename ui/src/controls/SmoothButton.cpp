#include "ui/controls/SmoothButton.h"

#include "kit/Drawing.h"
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
    cairo_t* cr = pc.cr;
    cairo_save(cr);
    cairo_rectangle(cr, area.left, area.top, area.width(), area.height());
    cairo_clip(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);

    kit::Color fill = fillColor();
    if (kit::alphaOf(fill) != 0) {
        addRoundRectPath(cr, pos(), round.width, round.height, 0.0F);
        kit::setSourceColor(cr, fill);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_fill(cr);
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
        cairo_new_path(cr);
        addRoundRectPath(cr, pos(), round.width, round.height, width / 2.0F);
        kit::setSourceColor(cr, border);
        cairo_set_line_width(cr, width);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
    return true;
}

}  // namespace ui
