#pragma once

// PaintMemo: remembers the pixels a costly paint step produced, so that the same step
// over the same pixels can be replayed by copying instead of painted again.
//
// The step must depend only on the pixels it starts from and on the values of its key,
// and must draw nothing outside its box. The first run over the whole box paints and
// keeps the box's pixels before and after; a later run with the same key, whose box
// (or the part of it inside the clip) starts from the same pixels, copies the kept
// result. The frame is therefore the same pixel for pixel as a fresh paint: anything
// else that changed under the box, a new key, a clip that is not a plain rectangle or a
// canvas without pixel access makes the step paint again.

#include <cstdint>
#include <functional>
#include <vector>

#include "kit/Canvas.h"
#include "kit/Geometry.h"

namespace kit {

class PaintMemo {
public:
    using Key = std::vector<std::int64_t>;

    // Paints `step` over `box` on `canvas`, or replays its kept result there.
    // Answers true when the result was replayed.
    bool run(Canvas& canvas, const Rect& box, const Key& key, const std::function<void()>& step);

    // Forgets the kept result (and frees its pixels).
    void clear();
    bool empty() const { return after_.empty(); }

private:
    Key key_;
    PixelBlock before_;
    PixelBlock after_;
};

}  // namespace kit
