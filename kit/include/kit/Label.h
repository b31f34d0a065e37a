#pragma once

// Label: a control that shows text. Text attributes: font (a declared font id; an
// undeclared id or none means the default font), textcolor, disabledtextcolor, align
// (left | center | right; default left for labels, center for buttons), valign (top |
// vcenter | bottom; default vcenter), textpadding (inner margin, four numbers),
// autocalcwidth (width = measured text width plus left and right text padding),
// endellipsis (end the text with "…" when it does not fit), pathellipsis (the text is a
// path: when it does not fit, leave out folders in its middle, keeping its end visible;
// see kit/Elision.h), wordbreak (wrap over several lines; otherwise the text stays on one
// line) and showhtml (interpret the markup of kit/Markup.h).

#include "kit/Canvas.h"
#include "kit/Control.h"

namespace kit {

class Label : public Control {
public:
    Label();

    std::string_view className() const override { return "Label"; }
    Label* asLabel() override { return this; }
    bool setAttribute(std::string_view name, std::string_view value) override;

    int font() const { return font_; }
    void setFont(int id);
    Color textColor() const { return textColor_; }
    void setTextColor(Color c);
    Color disabledTextColor() const { return disabledTextColor_; }
    void setDisabledTextColor(Color c);
    TextAlign align() const { return align_; }
    void setAlign(TextAlign a);
    TextVAlign vAlign() const { return vAlign_; }
    Rect textPadding() const;  // scaled
    void setTextPadding(const Rect& layoutPixels);
    bool autoCalcWidth() const { return autoCalcWidth_; }
    void setAutoCalcWidth(bool on);
    bool endEllipsis() const { return endEllipsis_; }
    bool pathEllipsis() const { return pathEllipsis_; }
    bool wordBreak() const { return wordBreak_; }
    bool showHtml() const { return showHtml_; }

    void setText(std::string text) override;

    // The shown text measured on one line in the control's font, in scaled pixels.
    Size measureText() const;
    // Any text (marked up when showhtml is set) measured the same way.
    Size measureText(std::string_view text) const;

    Size estimateSize(Size available) const override;
    void paintText(PaintContext& pc) const override;

protected:
    explicit Label(TextAlign defaultAlign);
    // The colour the text is drawn in for the control's current state.
    virtual Color currentTextColor() const;
    // Draws `text` as paintText() draws the shown text (font, state colour, vertical
    // alignment, wrapping, markup, path ellipsis), but inside `box` with `align` and
    // `endEllipsis`.
    void drawText(PaintContext& pc, std::string_view text, const Rect& box, TextAlign align,
                  bool endEllipsis) const;

private:
    int font_ = -1;
    Color textColor_ = 0xFF000000;
    Color disabledTextColor_ = 0;
    TextAlign align_;
    TextVAlign vAlign_ = TextVAlign::Center;
    Rect textPadding_;
    bool autoCalcWidth_ = false;
    bool endEllipsis_ = false;
    bool pathEllipsis_ = false;
    bool wordBreak_ = false;
    bool showHtml_ = false;
};

}  // namespace kit
