#pragma once

// The cairo backend's private types: images and canvases over cairo image surfaces, and
// text set with pango. Nothing outside kit/backends/cairo includes this header.

#include <cairo.h>

#include <memory>

#include "kit/Canvas.h"
#include "kit/Graphics.h"

namespace kit::cairo {

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

struct ContextDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using ContextPtr = std::unique_ptr<cairo_t, ContextDeleter>;

// A decoded image: an ARGB32 image surface.
class CairoImage : public Image {
public:
    explicit CairoImage(SurfacePtr surface) : surface_(std::move(surface)) {}
    Size size() const override;
    cairo_surface_t* surface() const { return surface_.get(); }

private:
    SurfacePtr surface_;
};

class CairoCanvas : public Canvas {
public:
    // Paints through `cr`, which the canvas owns.
    explicit CairoCanvas(ContextPtr cr) : cr_(std::move(cr)) {}

    void save() override;
    void restore() override;
    void clipRect(const Rect& rect) override;
    void clipPath(const Path& path) override;
    void clear() override;
    void setAntialias(Antialias antialias) override;
    void fill(const Path& path, const Paint& paint, FillRule rule) override;
    void stroke(const Path& path, const Paint& paint, const StrokeStyle& style) override;
    void beginGroup() override;
    void endGroup(std::uint8_t opacity) override;
    void drawImage(const Image& image, const RectF& source, const Rect& dest) override;
    void drawText(const TextBlock& text, const Rect& box) override;

protected:
    void destroyContext() { cr_.reset(); }

private:
    ContextPtr cr_;
};

// Replaces the current path of `cr` with `path`.
void setPath(cairo_t* cr, const Path& path);

// Text with pango (CairoText.cpp).
Size measureText(const TextBlock& text);
void drawText(cairo_t* cr, const TextBlock& text, const Rect& box);

}  // namespace kit::cairo
