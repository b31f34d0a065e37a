#pragma once

// SmoothButton: a kit button whose rounded background and outline are drawn
// anti-aliased. Used for every push button, the update dot and the toast.
//
// Whole paint, when `borderround` is set in both directions (otherwise the kit's own
// button paint, square with the kit's border):
//   1. fill the rounded control rectangle (corner ellipse = borderround, clamped to the
//      rectangle) with the state's background colour:
//        disabled and disabledbkcolor set          -> disabledbkcolor
//        else enabled, pushed and pushedbkcolor set -> pushedbkcolor
//        else enabled, hot and hotbkcolor set      -> hotbkcolor
//        else                                      -> bkcolor (0 draws nothing)
//   2. the kit's steps background image, status image, foreground colour, foreground
//      image and text (never the kit's background colour or border steps);
//   3. the outline, inset by half the border width: focusbordercolor when focused and
//      set, else bordercolor; nothing when that colour is 0 or bordersize is 0;
//   4. while the focus shows (kit::Control::showsFocus), the kit's focus ring along the
//      same rounded outline.
//
// Text beside a foreground image. A foreimage with a size that stands in the right half
// of the text box (as the share mark of the website button does, in the trailing spaces
// of its text) is kept clear of: when the text, placed by its alignment, would carry
// anything but its trailing white space to within kImageGap of the image, the text
// without that trailing space is drawn instead, right-aligned to end kImageGap before
// the image and cut with an ellipsis where even that room is too small:
//
//   fits:      [      工具官网  vesk2.example[↗]         ]   as laid out
//   too long:  [工具官网  a-much-longer-host.exa…[↗]         ]

#include <string>
#include <string_view>

#include "kit/Button.h"

namespace ui {

class SmoothButton : public kit::Button {
public:
    SmoothButton() = default;
    ~SmoothButton() override = default;

    // Layout pixels between the end of a text and a foreground image it runs into.
    static constexpr int kImageGap = 1;

    std::string_view className() const override { return "SmoothButton"; }
    bool paint(kit::PaintContext& pc, const kit::Control* stop) const override;
    void paintText(kit::PaintContext& pc) const override;
    kit::Path focusRing(double width) const override;

    // The colour step 1 fills with, for the current state.
    kit::Color fillColor() const;

    // Where the text goes for the current size, text and images: the box it is drawn
    // in, how it is aligned in it, whether it ends with an ellipsis, and the text itself
    // (the shown text, or it without its trailing white space when it keeps clear of the
    // foreground image).
    struct TextPlacement {
        kit::Rect box;
        kit::TextAlign align = kit::TextAlign::Center;
        bool endEllipsis = false;
        std::string text;
    };
    TextPlacement textPlacement() const;

    // `text` without the white space at its end; with `markup`, also the white space
    // just before the closing tags it ends with ("a  {/f}{/c}" -> "a{/f}{/c}").
    static std::string trimTrailingSpace(std::string_view text, bool markup);
};

}  // namespace ui
