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

void DialogBackdrop::paintBkColor(kit::PaintContext& pc) const {
    VerticalLayout::paintBkColor(pc);
    const kit::Window* window = pc.window != nullptr ? pc.window : this->window();
    const kit::Control* panel = window != nullptr ? window->findControl(kPanelName) : nullptr;
    if (panel == nullptr) {
        return;
    }
    const double s = pc.factor();
    const kit::Rect& r = panel->pos();
    const float radius = static_cast<float>(DialogPanel::kCornerRadius * s);
    for (int k = kMaxSpread; k >= 0; k -= kSpreadStep) {
        float f = static_cast<float>(k * s);
        kit::Path path;
        addRoundRectPathF(path, r.left - f, static_cast<float>(r.top + kDrop * s) - f,
                          static_cast<float>(r.width()) + 2 * f,
                          static_cast<float>(r.height()) + 2 * f, radius + f);
        pc.canvas->fill(path, (static_cast<kit::Color>(layerAlpha(k)) << 24) | kShadowRgb);
    }
}

}  // namespace ui
