#pragma once

// An image description as the image attributes carry it (bkimage, foreimage,
// normalimage, hotimage, ...):
//
//   file='assets/status.svg' size='16,16' align='center|vcenter' padding='0,10,172,0'
//
// A value without any key='...' pair is a bare file path. Without `size` the image is
// stretched over the control. With `size` it is drawn at that size (scaled with the DPI),
// placed by `align` (left | center | right joined with top | vcenter | bottom; default
// left|top), moved right by padding.left - padding.right and down by padding.top -
// padding.bottom, and cut at the control's right and bottom edges.

#include <optional>
#include <string>
#include <string_view>

#include "kit/Geometry.h"

namespace kit {

struct ImageDescription {
    enum class HAlign { Left, Center, Right };
    enum class VAlign { Top, Center, Bottom };

    std::string file;
    std::optional<Size> size;  // layout pixels at 96 DPI
    HAlign halign = HAlign::Left;
    VAlign valign = VAlign::Top;
    Rect padding;  // layout pixels at 96 DPI

    // Nothing for an empty description or one without a file; unknown keys and
    // malformed values of known keys are ignored.
    static std::optional<ImageDescription> parse(std::string_view text);

    // Where the image goes for a control at `control`, with the kit scale in percent.
    Rect destination(const Rect& control, int scale) const;

    // The part of the destination that is drawn: cut at the control's right and bottom.
    Rect visiblePart(const Rect& control, int scale) const;

    bool isVector() const;  // the file name ends in ".svg" (any case)
};

}  // namespace kit
