// The Direct2D backend of the kit's drawing interface: frames are WIC bitmaps painted by a
// software Direct2D render target, PNG goes through WIC. There is no SVG renderer.

#include "D2dBackend.h"

namespace kit {
namespace direct2d {

const Factories& factories() {
    static const Factories instance = [] {
        Factories f;
        D2D1CreateFactory(D2D1_FACTORY_TYPE_MULTI_THREADED, __uuidof(ID2D1Factory), nullptr,
                          reinterpret_cast<void**>(f.d2d.put()));
        DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                            reinterpret_cast<IUnknown**>(f.dwrite.put()));
        return f;
    }();
    return instance;
}

D2dFrameBuffer::D2dFrameBuffer(Size size)
    : pixels_(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height)) {
    frame_.bits = reinterpret_cast<std::uint8_t*>(pixels_.data());
    frame_.width = size.width;
    frame_.height = size.height;
    frame_.stride = size.width * 4;
}

std::unique_ptr<Canvas> D2dFrameBuffer::canvas() {
    return std::make_unique<D2dCanvas>(*this);
}

namespace {

// Frames larger than this in either direction are refused.
constexpr int kMaxSide = 32767;

bool usableSize(Size size) {
    return size.width > 0 && size.height > 0 && size.width <= kMaxSide && size.height <= kMaxSide;
}

class D2dGraphics : public Graphics {
public:
    std::unique_ptr<FrameBuffer> createFrame(Size size) override {
        if (!usableSize(size)) {
            return nullptr;
        }
        return std::make_unique<D2dFrameBuffer>(size);
    }

    // FIXME: PNG decoding through WIC.
    std::unique_ptr<Image> decodePng(std::span<const std::uint8_t>) override { return nullptr; }

    // No SVG renderer exists on this target: the skin ships PNG renderings instead.
    std::unique_ptr<Image> renderSvg(std::span<const std::uint8_t>, Size) override {
        return nullptr;
    }

    // FIXME: smooth resampling.
    std::unique_ptr<Image> resample(const Image&, Size) override { return nullptr; }

    // FIXME: PNG encoding through WIC.
    std::optional<std::string> encodePng(const Frame&) override { return std::nullopt; }

    Size measureText(const TextBlock& text) override { return direct2d::measureText(text); }
};

}  // namespace
}  // namespace direct2d

Graphics& graphics() {
    static direct2d::D2dGraphics instance;
    return instance;
}

}  // namespace kit
