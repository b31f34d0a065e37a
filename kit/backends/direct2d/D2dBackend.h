#pragma once

// The Direct2D backend's private types. Nothing outside kit/backends/direct2d includes
// this header.
//
// Frames are WIC bitmaps in premultiplied BGRA painted by a software Direct2D render
// target; the frame's bits are a copy taken when a canvas ends. Images are kept as
// premultiplied pixels in memory and become Direct2D bitmaps when drawn. Text is set
// with DirectWrite (D2dText.cpp).
//
// The canvas paints a stack of surfaces: the frame at the bottom and a transparent
// surface of its own for each opacity group, all render targets compatible with one WIC
// bitmap target (one device) and of the frame's size, kept by the frame buffer. Pixels
// are read by copying a surface onto the WIC target and ending its drawing there. Clips by
// rectangles are the render targets' own axis-aligned clips. Paths are filled and stroked through
// coverage computed in memory (D2dRaster.h) and laid over the target as bitmaps; a clip by a path
// is such a coverage too, which fills and images are multiplied by (text is clipped to its bounding
// rectangle).

#include <d2d1.h>
#include <dwrite.h>
#include <wincodec.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "D2dRaster.h"
#include "kit/Canvas.h"
#include "kit/Graphics.h"

namespace kit::direct2d {

// A counted reference to a COM object, released when it goes.
template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr& other) : p_(other.p_) {
        if (p_) {
            p_->AddRef();
        }
    }
    ComPtr(ComPtr&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~ComPtr() { reset(); }

    // A new reference to `p`, which someone else keeps too.
    static ComPtr retain(T* p) {
        ComPtr c;
        c.p_ = p;
        if (p) {
            p->AddRef();
        }
        return c;
    }

    void reset() {
        if (p_) {
            p_->Release();
            p_ = nullptr;
        }
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For functions that hand out a new reference: releases the old one first.
    T** put() {
        reset();
        return &p_;
    }

private:
    T* p_ = nullptr;
};

// The process's factories, made on first use; a member is null when Windows lacks it.
struct Factories {
    ComPtr<ID2D1Factory> d2d;
    ComPtr<IDWriteFactory> dwrite;
    ComPtr<IWICImagingFactory> wic;
};
const Factories& factories();

// The render target properties of every surface: software, premultiplied BGRA, 96 DPI
// (one device-independent pixel is one pixel).
D2D1_RENDER_TARGET_PROPERTIES targetProperties();

// A WIC bitmap in the frame format and a render target painting it, or nulls.
struct WicTarget {
    ComPtr<IWICBitmap> bitmap;
    ComPtr<ID2D1RenderTarget> target;
};
WicTarget makeWicTarget(Size size);

// Copies the pixels of `bitmap`'s rows into `out` (rows of `stride` bytes), the part
// `part` of the bitmap only. False when the bitmap cannot be locked.
bool copyFromBitmap(IWICBitmap* bitmap, const Rect& part, std::uint8_t* out, int stride);

// A decoded image: premultiplied BGRA pixels, rows top-down without padding. Drawing it
// makes a Direct2D bitmap per render target, kept for the next draw.
class D2dImage : public Image {
public:
    D2dImage(Size size, std::vector<std::uint32_t> pixels)
        : size_(size), pixels_(std::move(pixels)) {}
    Size size() const override { return size_; }
    const std::vector<std::uint32_t>& pixels() const { return pixels_; }

    // This image as a bitmap of `target`, or null.
    ID2D1Bitmap* bitmapFor(ID2D1RenderTarget* target) const;
    // The part `source` of this image resampled to `size` (cached for the last size).
    const D2dImage* scaledPart(const RectF& source, Size size) const;

private:
    Size size_;
    std::vector<std::uint32_t> pixels_;
    mutable ComPtr<ID2D1RenderTarget> bitmapTarget_;
    mutable ComPtr<ID2D1Bitmap> bitmap_;
    struct Scaled {
        RectF source;
        Size size;
        std::unique_ptr<D2dImage> image;
    };
    mutable std::vector<Scaled> scaled_;
};

// Smooth resampling of premultiplied pixels: the part `source` of a `from`-sized image
// to `size`. Shrinking averages the covered area, enlarging interpolates linearly; no
// pixel outside the source rectangle contributes (its edges extend).
std::vector<std::uint32_t> resamplePixels(const std::vector<std::uint32_t>& pixels, Size from,
                                          const RectF& source, Size size);

class D2dFrameBuffer;

class D2dCanvas : public Canvas {
public:
    explicit D2dCanvas(D2dFrameBuffer& owner);
    ~D2dCanvas() override;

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

private:
    enum class Kind { Frame, Group };
    // One render target being painted. Its transform maps window pixels onto it.
    struct Surface {
        Kind kind = Kind::Frame;
        ComPtr<ID2D1RenderTarget> target;       // null: nothing of it is visible
        ComPtr<ID2D1BitmapRenderTarget> layer;  // the same target, whose bitmap it is
        Rect bounds;                            // window pixels it paints (the target covers
                                                // the frame, its pixels at window coordinates)
        std::vector<Rect> clips;                // axis-aligned clips pushed on the target
    };
    // The coverage of the clips by paths, intersected (0 to 1 per pixel of `bounds`).
    struct Mask {
        Rect bounds;
        std::vector<float> coverage;
        float at(int x, int y) const {
            return coverage[static_cast<std::size_t>(y - bounds.top) *
                                static_cast<std::size_t>(bounds.width()) +
                            static_cast<std::size_t>(x - bounds.left)];
        }
    };
    struct Saved {
        Antialias antialias = Antialias::Default;
        std::size_t surfaces = 0;  // surfaces open when saved
        std::size_t clips = 0;     // clips of the top surface then
        std::size_t masks = 0;
        bool group = false;  // the state saved by beginGroup()
    };

    Surface& top() { return surfaces_.back(); }
    const Surface& top() const { return surfaces_.back(); }
    const Mask* mask() const { return masks_.empty() ? nullptr : &masks_.back(); }
    // The rectangle every clip of the top surface leaves (bounded by the surface).
    Rect clipExtent() const;
    void pushClip(Surface& s, const Rect& rect);
    void popClips(Surface& s, std::size_t keep);
    // Ends the top surface, a group, laying it over the one below with `opacity`.
    void closeGroup(std::uint8_t opacity);
    void restoreTo(const Saved& saved);
    // The top surface when its pixels can be reached and `rect` lies inside it.
    Surface* pixelSurface(const Rect& rect);
    // Ends drawing on `s` for a moment to read its bitmap; false when that failed.
    bool readSurface(Surface& s, const Rect& rect, std::uint32_t* out, int stride);
    void writeSurface(Surface& s, const std::uint32_t* pixels, int stride, const Rect& rect);
    ID2D1Brush* brushFor(const Paint& paint);
    // Fills the figures with `paint` through their coverage, computed here.
    void fillCoverage(const std::vector<Polyline>& lines, const Paint& paint, FillRule rule);
    // Draws `image` pixel for pixel at `dest`; its bitmap is kept for the target when
    // `keep` (else made for this draw only).
    void drawPixels(ID2D1RenderTarget* target, const D2dImage& image, const Rect& dest,
                    float opacity, bool keep);

    D2dFrameBuffer& owner_;
    std::vector<Surface> surfaces_;
    std::vector<Saved> saved_;
    std::vector<Mask> masks_;
    Antialias antialias_ = Antialias::Default;
    ComPtr<ID2D1Brush> brush_;  // the last brush made, kept alive while it is used
};

class D2dFrameBuffer : public FrameBuffer {
public:
    explicit D2dFrameBuffer(Size size);
    const Frame& frame() const override { return frame_; }
    std::unique_ptr<Canvas> canvas() override;
    void pixelsChanged() override { targetCurrent_ = false; }

private:
    friend class D2dCanvas;

    // A target of the frame's size on the same device as the WIC target, or null.
    ComPtr<ID2D1BitmapRenderTarget> makeLayer();
    // The target of opacity groups nested `depth` deep (0: the outermost), made once.
    ID2D1BitmapRenderTarget* groupLayer(std::size_t depth);
    // Copies the part `rect` of `layer`'s bitmap (drawing on it ended) into `out`, rows of
    // `stride` bytes, through the WIC target.
    bool readLayer(ID2D1BitmapRenderTarget* layer, const Rect& rect, std::uint8_t* out, int stride);

    std::vector<std::uint32_t> pixels_;
    std::vector<std::uint32_t> painted_;  // the pixels as the last canvas left them
    Frame frame_;
    WicTarget surface_;  // where pixels are read back; painted only to copy layers
    ComPtr<ID2D1BitmapRenderTarget> layer_;  // the frame's pixels as painted
    std::vector<ComPtr<ID2D1BitmapRenderTarget>> groupLayers_;
    bool targetCurrent_ = false;  // the render target holds the pixels of the frame
};

// Text with DirectWrite (D2dText.cpp).
Size measureText(const TextBlock& text, int wrapWidth);
void drawText(ID2D1RenderTarget* target, const TextBlock& text, const Rect& box);

}  // namespace kit::direct2d
