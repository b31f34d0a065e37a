#include "D2dBackend.h"

namespace kit::direct2d {

// FIXME: the canvas paints nothing yet.
D2dCanvas::D2dCanvas(D2dFrameBuffer& owner) : owner_(owner) {}
D2dCanvas::~D2dCanvas() = default;

void D2dCanvas::save() {}
void D2dCanvas::restore() {}
void D2dCanvas::clipRect(const Rect&) {}
void D2dCanvas::clipPath(const Path&) {}
void D2dCanvas::clear() {}
void D2dCanvas::setAntialias(Antialias) {}
void D2dCanvas::fill(const Path&, const Paint&, FillRule) {}
void D2dCanvas::stroke(const Path&, const Paint&, const StrokeStyle&) {}
void D2dCanvas::beginGroup() {}
void D2dCanvas::endGroup(std::uint8_t) {}
void D2dCanvas::drawImage(const Image&, const RectF&, const Rect&) {}
void D2dCanvas::drawText(const TextBlock&, const Rect&) {}

std::optional<Rect> D2dCanvas::clipBounds() const {
    const Frame& f = owner_.frame();
    return Rect{0, 0, f.width, f.height};
}

bool D2dCanvas::readPixels(const Rect&, PixelBlock&) {
    return false;
}

bool D2dCanvas::writePixels(const PixelBlock&, const Rect&) {
    return false;
}

bool D2dCanvas::replacePixels(const PixelBlock&, const PixelBlock&, const Rect&) {
    return false;
}

}  // namespace kit::direct2d
