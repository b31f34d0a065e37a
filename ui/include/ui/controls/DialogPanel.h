#pragma once

// DialogPanel: the dialog card. A vertical layout whose background step draws, with
// s = the window's scale factor:
//   - a rounded rectangle on the panel inset by half a pixel, corner radius 16 * s,
//     filled with #FF302A58 and outlined in #FF514474, s wide;
//   - a faint highlight line (#26B399FF, s wide) along the top edge between the corners,
//     from (left + 16 * s, top + s) to (right - 16 * s, top + s).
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
};

}  // namespace ui
