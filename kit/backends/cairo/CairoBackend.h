#pragma once

// The cairo backend's private types: images and canvases over cairo image surfaces, and
// text set with pango. Nothing outside kit/backends/cairo includes this header.

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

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
    std::optional<Rect> clipBounds() const override;
    bool readPixels(const Rect& rect, PixelBlock& out) override;
    bool writePixels(const PixelBlock& block, const Rect& rect) override;
    bool replacePixels(const PixelBlock& expected, const PixelBlock& replacement,
                       const Rect& rect) override;

protected:
    void destroyContext() { cr_.reset(); }

private:
    // The current target's row of pixel (x, y) of `rect`, or null when the target is
    // not an image surface in the frame format or `rect` does not lie inside it.
    struct TargetPixels {
        cairo_surface_t* surface = nullptr;
        unsigned char* origin = nullptr;  // the pixel of window point (0, 0)
        int stride = 0;
        std::uint32_t* row(int x, int y) const {
            return reinterpret_cast<std::uint32_t*>(origin +
                                                    static_cast<std::ptrdiff_t>(y) * stride +
                                                    static_cast<std::ptrdiff_t>(x) * 4);
        }
    };
    std::optional<TargetPixels> targetPixels(const Rect& rect) const;

    ContextPtr cr_;
};

// Replaces the current path of `cr` with `path`.
void setPath(cairo_t* cr, const Path& path);

// Text with pango (CairoText.cpp).
Size measureText(const TextBlock& text, int wrapWidth);
void drawText(cairo_t* cr, const TextBlock& text, const Rect& box);

}  // namespace kit::cairo
