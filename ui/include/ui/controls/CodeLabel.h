#pragma once

// CodeLabel: a kit label whose border is a dashed rounded outline (the redemption-code
// boxes). Only the border step is replaced; the background is the kit's, filled inside
// the rounded clip.
//
// Border, with w = bordersize:
//   w <= 0 or bordercolor 0                -> no border at all
//   e = min(borderround width, inner w, h) -> e <= 0: the kit's square dashed border
//                                             else: circular corners of diameter e, on
//                                             the rectangle inset by w / 2, dashed
// The focused border colour is never used.

#include "kit/Label.h"

namespace ui {

class CodeLabel : public kit::Label {
public:
    CodeLabel() = default;
    ~CodeLabel() override = default;

    std::string_view className() const override { return "CodeLabel"; }
    void paintBorder(kit::PaintContext& pc) const override;
};

}  // namespace ui
