#pragma once

// The Direct2D backend's private types: frames painted by Direct2D over WIC bitmaps,
// images kept as premultiplied pixels, and text set with DirectWrite. Nothing outside
// kit/backends/direct2d includes this header.

#include <d2d1.h>
#include <dwrite.h>
#include <wincodec.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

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

// The process's factories, made on first use; null members when Windows lacks one.
struct Factories {
    ComPtr<ID2D1Factory> d2d;
    ComPtr<IDWriteFactory> dwrite;
    ComPtr<IWICImagingFactory> wic;
};
const Factories& factories();

// A decoded image: premultiplied BGRA pixels, rows top-down without padding.
class D2dImage : public Image {
public:
    D2dImage(Size size, std::vector<std::uint32_t> pixels)
        : size_(size), pixels_(std::move(pixels)) {}
    Size size() const override { return size_; }
    const std::vector<std::uint32_t>& pixels() const { return pixels_; }

private:
    Size size_;
    std::vector<std::uint32_t> pixels_;
};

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
    D2dFrameBuffer& owner_;
};

class D2dFrameBuffer : public FrameBuffer {
public:
    explicit D2dFrameBuffer(Size size);
    const Frame& frame() const override { return frame_; }
    std::unique_ptr<Canvas> canvas() override;
    void pixelsChanged() override {}

private:
    std::vector<std::uint32_t> pixels_;
    Frame frame_;
};

// Text with DirectWrite (D2dText.cpp).
Size measureText(const TextBlock& text);
void drawText(ID2D1RenderTarget* target, const TextBlock& text, const Rect& box);

}  // namespace kit::direct2d
