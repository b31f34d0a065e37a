#include "D2dBackend.h"

namespace kit::direct2d {

// FIXME: DirectWrite layouts.
Size measureText(const TextBlock&) {
    return {};
}

void drawText(ID2D1RenderTarget*, const TextBlock&, const Rect&) {}

}  // namespace kit::direct2d
