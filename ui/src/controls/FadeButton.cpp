#include "ui/controls/FadeButton.h"

namespace ui {

std::uint8_t FadeButton::opacity() const {
    if (!isEnabled()) {
        return 97;
    }
    if (isPushed()) {
        return 166;
    }
    if (isHot() || (state() & kStateFocused) != 0 || isFocused()) {
        return 255;
    }
    return 204;
}

bool FadeButton::paint(kit::PaintContext& pc, const kit::Control* stop) const {
    if (pos().width() <= 0 || pos().height() <= 0) {
        return true;
    }
    kit::Rect area = pos().intersected(pc.dirty);
    if (area.empty()) {
        return SmoothButton::paint(pc, stop);  // paints nothing; answers for `stop`
    }
    // The control is drawn into a transparent group and the group is laid over the
    // frame with the constant opacity: the same as copying the background, drawing on
    // the copy and blending the copy back with that opacity.
    kit::Canvas& canvas = *pc.canvas;
    canvas.save();
    canvas.clipRect(area);
    canvas.beginGroup();
    bool goOn = SmoothButton::paint(pc, stop);
    canvas.endGroup(opacity());
    canvas.restore();
    return goOn;
}

}  // namespace ui
