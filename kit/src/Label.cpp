#include "kit/Label.h"

#include <string>

#include "TextPainter.h"
#include "kit/Elision.h"
#include "kit/Values.h"
#include "kit/Window.h"

namespace kit {

Label::Label() : Label(TextAlign::Left) {}

Label::Label(TextAlign defaultAlign) : align_(defaultAlign) {}

bool Label::setAttribute(std::string_view name, std::string_view value) {
    auto asBool = [&](bool& field, bool affectsLayout) {
        if (auto b = parseBool(value); b && *b != field) {
            field = *b;
            affectsLayout ? needLayout() : invalidate();
        }
    };
    if (name == "font") {
        if (auto v = parseInt(value)) {
            setFont(*v);
        }
    } else if (name == "textcolor") {
        if (auto c = parseColor(value)) {
            setTextColor(*c);
        }
    } else if (name == "disabledtextcolor") {
        if (auto c = parseColor(value)) {
            setDisabledTextColor(*c);
        }
    } else if (name == "align") {
        if (value == "left") {
            setAlign(TextAlign::Left);
        } else if (value == "center") {
            setAlign(TextAlign::Center);
        } else if (value == "right") {
            setAlign(TextAlign::Right);
        }
    } else if (name == "valign") {
        if (value == "top") {
            vAlign_ = TextVAlign::Top;
        } else if (value == "vcenter") {
            vAlign_ = TextVAlign::Center;
        } else if (value == "bottom") {
            vAlign_ = TextVAlign::Bottom;
        }
        invalidate();
    } else if (name == "textpadding") {
        if (auto r = parseRect(value)) {
            setTextPadding(*r);
        }
    } else if (name == "autocalcwidth") {
        asBool(autoCalcWidth_, true);
    } else if (name == "endellipsis") {
        asBool(endEllipsis_, false);
    } else if (name == "pathellipsis") {
        asBool(pathEllipsis_, false);
    } else if (name == "wordbreak") {
        asBool(wordBreak_, false);
    } else if (name == "showhtml") {
        asBool(showHtml_, true);
    } else {
        return Control::setAttribute(name, value);
    }
    return true;
}

void Label::setFont(int id) {
    if (id == font_) {
        return;
    }
    font_ = id;
    autoCalcWidth_ ? needLayout() : invalidate();
}

void Label::setTextColor(Color c) {
    if (c == textColor_) {
        return;
    }
    textColor_ = c;
    invalidate();
}

void Label::setDisabledTextColor(Color c) {
    if (c == disabledTextColor_) {
        return;
    }
    disabledTextColor_ = c;
    invalidate();
}

void Label::setAlign(TextAlign a) {
    if (a == align_) {
        return;
    }
    align_ = a;
    invalidate();
}

Rect Label::textPadding() const {
    return scaled(textPadding_);
}

void Label::setTextPadding(const Rect& layoutPixels) {
    if (layoutPixels == textPadding_) {
        return;
    }
    textPadding_ = layoutPixels;
    autoCalcWidth_ ? needLayout() : invalidate();
}

void Label::setAutoCalcWidth(bool on) {
    setLayoutValue(autoCalcWidth_, on);
}

void Label::setText(std::string text) {
    if (text == this->text()) {
        return;
    }
    Control::setText(std::move(text));
    if (autoCalcWidth_) {
        needLayout();
    }
}

Size Label::measureText() const {
    return measureText(displayText());
}

Size Label::measureText(std::string_view text) const {
    TextStyle style;
    style.fonts = window() ? &window()->fonts() : nullptr;
    style.fontId = font_;
    style.scale = window() ? window()->scale() : 100;
    style.markup = showHtml_;
    return TextPainter::measure(text, style);
}

Size Label::estimateSize(Size available) const {
    Size s = Control::estimateSize(available);
    if (autoCalcWidth_) {
        Rect pad = textPadding();
        s.width = measureText().width + pad.left + pad.right;
        if (minWidth() > 0) {
            s.width = std::max(s.width, scaled(minWidth()));
        }
    }
    return s;
}

Color Label::currentTextColor() const {
    if (!isEnabled() && disabledTextColor_ != 0) {
        return disabledTextColor_;
    }
    return textColor_;
}

void Label::paintText(PaintContext& pc) const {
    drawText(pc, displayText(), pos().deflated(textPadding()), align_, endEllipsis_);
}

void Label::drawText(PaintContext& pc, std::string_view text, const Rect& box, TextAlign align,
                     bool endEllipsis) const {
    if (text.empty()) {
        return;
    }
    TextStyle style;
    style.fonts = window() ? &window()->fonts() : nullptr;
    style.fontId = font_;
    style.scale = pc.scale;
    style.color = currentTextColor();
    style.align = align;
    style.valign = vAlign_;
    style.endEllipsis = endEllipsis;
    style.wordBreak = wordBreak_;
    style.markup = showHtml_;
    if (pathEllipsis_ && !wordBreak_ && !showHtml_) {
        const std::string shown = elidePath(text, box.width(), [&](std::string_view part) {
            return TextPainter::measure(part, style).width;
        });
        TextPainter::draw(*pc.canvas, box, shown, style);
        return;
    }
    TextPainter::draw(*pc.canvas, box, text, style);
}

}  // namespace kit
