#pragma once

// DialogPanel: the dialog card. A vertical layout whose background step draws, with
// s = the window's scale factor:
//   - a rounded rectangle on the panel inset by half a pixel, corner radius 16 * s,
//     filled with #FF302A58 and outlined in #FF514474, s wide;
//   - a faint highlight line (#26B399FF, s wide) along the top edge between the corners,
//     from (left + 16 * s, top + s) to (right - 16 * s, top + s).
// All of it is drawn at the default pixel offset (kDefaultPixelOffset, RoundRectPath.h):
// at 100 % the outline covers half of the panel's first pixel and half of its second on
// the left and top, and half of its last pixel on the right and bottom (the rest falls
// outside the panel and is cut off); at 200 % it is two whole pixels on the left and top
// and one on the right and bottom.
// The panel's own bkcolor is never painted. Its shadow is drawn by DialogBackdrop.

#include "kit/BoxLayout.h"

namespace ui {

class DialogPanel : public kit::VerticalLayout {
public:
    static constexpr kit::Color kFill = 0xFF302A58;
    static constexpr kit::Color kOutline = 0xFF514474;
    static constexpr kit::Color kHighlight = 0x26B399FF;
    static constexpr double kCornerRadius = 16.0;  // layout pixels

    DialogPanel() = default;
    ~DialogPanel() override = default;

    std::string_view className() const override { return "DialogPanel"; }
    void paintBkColor(kit::PaintContext& pc) const override;
    // What the card shows (for the contrast of focus rings on it).
    kit::Color surfaceColor() const override { return kFill; }
};

}  // namespace ui
