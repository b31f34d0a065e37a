#include "ui/controls/SmoothButton.h"

#include <algorithm>
#include <optional>

#include "kit/ImageDescription.h"
#include "kit/Window.h"
#include "ui/controls/RoundRectPath.h"

namespace ui {
namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The length of the closing tag ("{/c}" or "{/f}") that `text` ends with, or 0.
std::size_t closingTagAtEnd(std::string_view text) {
    if (text.size() >= 4 && text.substr(text.size() - 4, 2) == "{/" && text.back() == '}') {
        char kind = text[text.size() - 2];
        if (kind == 'c' || kind == 'f') {
            return 4;
        }
    }
    return 0;
}

}  // namespace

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
    if (showsFocus()) {
        paintFocus(pc);
    }
    canvas.restore();
    return true;
}

kit::Path SmoothButton::focusRing(double width) const {
    kit::Size round = borderRound();
    if (round.width <= 0 || round.height <= 0) {
        return Button::focusRing(width);
    }
    kit::Path path;
    addRoundRectPath(path, pos(), round.width, round.height, static_cast<float>(width / 2.0));
    return path;
}

std::string SmoothButton::trimTrailingSpace(std::string_view text, bool markup) {
    std::string_view head = text;
    std::string tags;  // the closing tags found at the end, in their order
    for (;;) {
        while (!head.empty() && isSpace(head.back())) {
            head.remove_suffix(1);
        }
        std::size_t tag = markup ? closingTagAtEnd(head) : 0;
        if (tag == 0) {
            break;
        }
        tags.insert(0, head.substr(head.size() - tag));
        head.remove_suffix(tag);
    }
    return std::string(head) + tags;
}

SmoothButton::TextPlacement SmoothButton::textPlacement() const {
    TextPlacement placement{pos().deflated(textPadding()), align(), endEllipsis(),
                            std::string(displayText())};
    if (placement.text.empty() || wordBreak() || foreImage().empty() || window() == nullptr) {
        return placement;
    }
    std::optional<kit::ImageDescription> image = kit::ImageDescription::parse(foreImage());
    if (!image || !image->size) {
        return placement;  // stretched over the whole control: nothing to keep clear of
    }
    const kit::Rect& box = placement.box;
    kit::Rect icon = image->visiblePart(pos(), window()->scale());
    bool beside = !icon.empty() && icon.top < box.bottom && icon.bottom > box.top &&
                  2 * icon.left > box.left + box.right && icon.left < box.right;
    if (!beside) {
        return placement;
    }
    std::string content = trimTrailingSpace(placement.text, showHtml());
    int full = measureText(placement.text).width;
    int start = box.left;
    if (placement.align == kit::TextAlign::Center) {
        start = box.left + (box.width() - full) / 2;
    } else if (placement.align == kit::TextAlign::Right) {
        start = box.right - full;
    }
    int limit = icon.left - scaled(kImageGap);
    if (start + measureText(content).width <= limit) {
        return placement;
    }
    placement.box.right = std::max(box.left, limit);
    placement.align = kit::TextAlign::Right;
    placement.endEllipsis = true;
    placement.text = std::move(content);
    return placement;
}

void SmoothButton::paintText(kit::PaintContext& pc) const {
    TextPlacement placement = textPlacement();
    drawText(pc, placement.text, placement.box, placement.align, placement.endEllipsis);
}

}  // namespace ui
