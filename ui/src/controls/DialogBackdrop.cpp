#include "ui/controls/DialogBackdrop.h"

#include <cmath>

#include "kit/Window.h"
#include "ui/controls/DialogPanel.h"
#include "ui/controls/RoundRectPath.h"

namespace ui {

std::uint8_t DialogBackdrop::layerAlpha(int spread) {
    double k = spread;
    return static_cast<std::uint8_t>(5.0 * std::exp(-k * k / 1800.0) + 1.0);
}

kit::Rect DialogBackdrop::shadowBounds(const kit::Rect& card, double s) {
    // The widest layer, one more pixel each way for its anti-aliased edge.
    const int spread = static_cast<int>(std::ceil(kMaxSpread * s)) + 1;
    const int drop = static_cast<int>(std::ceil(kDrop * s));
    return {card.left - spread, card.top + drop - spread, card.right + spread,
            card.bottom + drop + spread};
}

void DialogBackdrop::paintShadow(kit::Canvas& canvas, const kit::Rect& r, double s) {
    const float radius = static_cast<float>(DialogPanel::kCornerRadius * s);
    const float o = kDefaultPixelOffset;  // drawn at the default pixel offset, as the card
    for (int k = kMaxSpread; k >= 0; k -= kSpreadStep) {
        float f = static_cast<float>(k * s);
        kit::Path path;
        addRoundRectPathF(path, r.left - f + o, static_cast<float>(r.top + kDrop * s) - f + o,
                          static_cast<float>(r.width()) + 2 * f,
                          static_cast<float>(r.height()) + 2 * f, radius + f);
        canvas.fill(path, (static_cast<kit::Color>(layerAlpha(k)) << 24) | kShadowRgb);
    }
}

void DialogBackdrop::paintBkColor(kit::PaintContext& pc) const {
    shadowReplayed_ = false;
    const kit::Window* window = pc.window != nullptr ? pc.window : this->window();
    const kit::Control* panel = window != nullptr ? window->findControl(kPanelName) : nullptr;
    if (panel == nullptr) {
        shadowMemo_.clear();
        VerticalLayout::paintBkColor(pc);
        return;
    }
    const double s = pc.factor();
    const kit::Rect card = panel->pos();
    const kit::PaintMemo::Key key{card.left,   card.top, card.right,
                                  card.bottom, pc.scale, bkColor()};
    shadowReplayed_ = shadowMemo_.run(*pc.canvas, pos(), key, [&] {
        VerticalLayout::paintBkColor(pc);
        paintShadow(*pc.canvas, card, s);
    });
}

}  // namespace ui
