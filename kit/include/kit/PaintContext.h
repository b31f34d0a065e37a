#pragma once

// What a painting step receives: the canvas of the frame, the rectangle being repainted,
// and the window (for its scale, fonts, images and controls). The canvas is already
// clipped to the repainted part of the control; steps may clip further, and save and
// restore the canvas state around anything they change.

#include "kit/Canvas.h"
#include "kit/Geometry.h"

namespace kit {

class Window;

struct PaintContext {
    Canvas* canvas = nullptr;
    Rect dirty;  // the rectangle of the window being repainted
    const Window* window = nullptr;
    int scale = 100;  // kit scale in percent (100 at 96 DPI)

    // The kit scale as a factor (1.0 at 96 DPI).
    double factor() const { return scale / 100.0; }
};

}  // namespace kit
