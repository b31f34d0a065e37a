#include "kit/PaintMemo.h"

#include <optional>

namespace kit {

bool PaintMemo::run(Canvas& canvas, const Rect& box, const Key& key,
                    const std::function<void()>& step) {
    std::optional<Rect> clip = canvas.clipBounds();
    if (!clip) {
        step();
        return false;
    }
    Rect area = box.intersected(*clip);
    if (area.empty()) {
        return false;  // the step would draw nothing visible
    }
    if (!empty() && key == key_ && before_.rect.containsRect(area) &&
        canvas.replacePixels(before_, after_, area)) {
        return true;
    }
    if (area != box) {
        // A part only: paint it, but keep the result of the whole box for later frames.
        step();
        return false;
    }
    clear();
    bool kept = canvas.readPixels(box, before_);
    step();
    if (kept && canvas.readPixels(box, after_)) {
        key_ = key;
    } else {
        clear();
    }
    return false;
}

void PaintMemo::clear() {
    key_.clear();
    before_ = PixelBlock{};
    after_ = PixelBlock{};
}

}  // namespace kit
