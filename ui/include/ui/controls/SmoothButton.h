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
//      set, else bordercolor; nothing when that colour is 0 or bordersize is 0.

#include "kit/Button.h"

namespace ui {

class SmoothButton : public kit::Button {
public:
    SmoothButton() = default;
    ~SmoothButton() override = default;

    std::string_view className() const override { return "SmoothButton"; }
    bool paint(kit::PaintContext& pc, const kit::Control* stop) const override;

    // The colour step 1 fills with, for the current state.
    kit::Color fillColor() const;
};

}  // namespace ui
