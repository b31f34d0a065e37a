#pragma once

// DialogBackdrop: the modal layer over the whole window. Its background step paints the
// kit's background colour over the backdrop and then the soft shadow of the window's
// control "dialogPanel" (nothing more when there is no such control), so the shadow
// always follows the card's current rectangle.
//
// Shadow, with s = the window's scale factor and (l, t, r, b) the card's rectangle: 31
// nested rounded rectangles, widest and faintest first, for the spread k = 60, 58, ..., 0:
//   f = k * s; rectangle (l - f, t + 28 * s - f, r - l + 2f, b - t + 2f);
//   corner radius 16 * s + f; colour red 32, green 16, blue 68 with
//   alpha = floor(5 * exp(-k^2 / 1800) + 1)
//   (k 60-54 -> 1, 52-42 -> 2, 40-32 -> 3, 30-22 -> 4, 20-2 -> 5, 0 -> 6);
//   drawn at the default pixel offset, as the card (kDefaultPixelOffset, RoundRectPath.h).
//
// The 31 layers cost most of a frame with the dialog open, yet they rarely change: the
// whole step (colour and shadow) is kept in a paint memo keyed by the card's rectangle,
// the scale and the colour, and is replayed pixel for pixel while the window under the
// backdrop is unchanged. A moved or resized card, a new DPI, another colour or anything
// new under the backdrop paints the step afresh.

#include <cstdint>
#include <string_view>

#include "kit/BoxLayout.h"
#include "kit/PaintMemo.h"

namespace ui {

class DialogBackdrop : public kit::VerticalLayout {
public:
    static constexpr std::string_view kPanelName = "dialogPanel";
    static constexpr int kMaxSpread = 60;  // layout pixels
    static constexpr int kSpreadStep = 2;
    static constexpr double kDrop = 28.0;  // layout pixels the shadow sits lower
    static constexpr kit::Color kShadowRgb = 0x201044;

    DialogBackdrop() = default;
    ~DialogBackdrop() override = default;

    std::string_view className() const override { return "DialogBackdrop"; }
    void paintBkColor(kit::PaintContext& pc) const override;

    // The alpha of the shadow layer with spread k (layout pixels).
    static std::uint8_t layerAlpha(int spread);

    // The window pixels the shadow of a card at `card` may touch at scale factor `s`.
    static kit::Rect shadowBounds(const kit::Rect& card, double s);

    // Whether the last paint of the step was a replay of the kept one.
    bool shadowReplayed() const { return shadowReplayed_; }

private:
    static void paintShadow(kit::Canvas& canvas, const kit::Rect& card, double s);

    // Painting reads the control; the memo only spares repeating identical work.
    mutable kit::PaintMemo shadowMemo_;
    mutable bool shadowReplayed_ = false;
};

}  // namespace ui
