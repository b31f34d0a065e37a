// The Direct2D backend of the kit's drawing interface: the factories, frames, PNG through
// WIC and the resampling of images. There is no SVG renderer on this target; the skin
// carries PNG renderings of its SVG files instead.

#include <objidl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "D2dBackend.h"
#include "windows/SystemLibrary.h"

namespace kit {
namespace direct2d {

namespace {

// The three factories' entries, from the system folder (none of these DLLs is imported).
using CreateD2dFactory = HRESULT(WINAPI*)(D2D1_FACTORY_TYPE, REFIID, const D2D1_FACTORY_OPTIONS*,
                                          void**);
using CreateDWriteFactory = HRESULT(WINAPI*)(DWRITE_FACTORY_TYPE, REFIID, IUnknown**);
// windowscodecs.dll's factory entry, which needs no COM apartment on the calling thread.
using CreateWicFactory = HRESULT(WINAPI*)(UINT, IWICImagingFactory**);

}  // namespace

// Builds the three factories once, on first use, and keeps them for the life of the process. Each
// entry point is looked up in its system DLL separately, so a failure leaves only that member null
// while the others are still tried. Every caller therefore tests the one factory it needs.
const Factories& factories() {
    static const Factories instance = [] {
        Factories f;
        const auto createD2d =
            windows::systemExport<CreateD2dFactory>(L"d2d1.dll", "D2D1CreateFactory");
        if (createD2d == nullptr ||
            FAILED(createD2d(D2D1_FACTORY_TYPE_MULTI_THREADED, __uuidof(ID2D1Factory), nullptr,
                             reinterpret_cast<void**>(f.d2d.put())))) {
            // Clears the member so that a failed creation always reads as a null factory, which
            // callers test for.
            f.d2d.reset();
        }
        const auto createDWrite =
            windows::systemExport<CreateDWriteFactory>(L"dwrite.dll", "DWriteCreateFactory");
        if (createDWrite == nullptr ||
            FAILED(createDWrite(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                reinterpret_cast<IUnknown**>(f.dwrite.put())))) {
            f.dwrite.reset();
        }
        const auto createWic = windows::systemExport<CreateWicFactory>(
            L"windowscodecs.dll", "WICCreateImagingFactory_Proxy");
        if (createWic == nullptr || FAILED(createWic(WINCODEC_SDK_VERSION, f.wic.put()))) {
            f.wic.reset();
        }
        return f;
    }();
    return instance;
}

// A software target with premultiplied BGRA at 96 DPI, where one device-independent unit is one
// pixel. The frame bitmaps and the layers made from it share this format.
D2D1_RENDER_TARGET_PROPERTIES targetProperties() {
    return D2D1::RenderTargetProperties(
        D2D1_RENDER_TARGET_TYPE_SOFTWARE,
        D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED), 96.0f, 96.0f);
}

// Creates a WIC bitmap in premultiplied BGRA, the layout the render target's pixel format expects,
// and a Direct2D target that draws into it. Any failure, including a missing factory, gives an
// empty WicTarget with both members null.
WicTarget makeWicTarget(Size size) {
    const Factories& f = factories();
    WicTarget out;
    if (!f.wic || !f.d2d ||
        FAILED(f.wic->CreateBitmap(static_cast<UINT>(size.width), static_cast<UINT>(size.height),
                                   GUID_WICPixelFormat32bppPBGRA, WICBitmapCacheOnLoad,
                                   out.bitmap.put())) ||
        FAILED(f.d2d->CreateWicBitmapRenderTarget(out.bitmap.get(), targetProperties(),
                                                  out.target.put()))) {
        return {};
    }
    // The frame has an alpha channel: sub-pixel text would need an opaque background.
    out.target->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE);
    // Per-primitive antialiasing blends shape edges by coverage. makeLayer sets the same two modes
    // so layers render like the frame.
    out.target->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
    return out;
}

// Copies `part` of the bitmap row by row into `out`, whose rows are `stride` bytes apart. The
// lock's own stride may differ from `stride`, so each row is copied separately. `out` must hold
// part.height() rows of at least part.width() * 4 bytes.
bool copyFromBitmap(IWICBitmap* bitmap, const Rect& part, std::uint8_t* out, int stride) {
    WICRect r{part.left, part.top, part.width(), part.height()};
    ComPtr<IWICBitmapLock> lock;
    if (FAILED(bitmap->Lock(&r, WICBitmapLockRead, lock.put()))) {
        return false;
    }
    UINT size = 0;
    UINT from = 0;
    BYTE* data = nullptr;
    if (FAILED(lock->GetDataPointer(&size, &data)) || FAILED(lock->GetStride(&from)) || !data) {
        return false;
    }
    // Four bytes per BGRA pixel, so only the part's own columns are copied, never the rest of the
    // lock's stride.
    const auto bytes = static_cast<std::size_t>(part.width()) * 4;
    for (int y = 0; y < part.height(); ++y) {
        std::memcpy(out + static_cast<std::ptrdiff_t>(y) * stride,
                    data + static_cast<std::size_t>(y) * from, bytes);
    }
    return true;
}

// ---- Frames ---------------------------------------------------------------------------

D2dFrameBuffer::D2dFrameBuffer(Size size)
    : pixels_(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height)) {
    // The frame's bits point into pixels_, one uint32 per pixel, so the frame stays valid only
    // while pixels_ is not resized.
    frame_.bits = reinterpret_cast<std::uint8_t*>(pixels_.data());
    frame_.width = size.width;
    frame_.height = size.height;
    frame_.stride = size.width * 4;
}

// Needs surface_.target; before a surface exists it returns null. The layer matches the frame's
// size and draws with the same antialiasing modes as the surface.
ComPtr<ID2D1BitmapRenderTarget> D2dFrameBuffer::makeLayer() {
    ComPtr<ID2D1BitmapRenderTarget> layer;
    if (!surface_.target ||
        FAILED(surface_.target->CreateCompatibleRenderTarget(
            D2D1::SizeF(float(frame_.width), float(frame_.height)), layer.put()))) {
        return {};
    }
    layer->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE);
    layer->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
    return layer;
}

// One layer per nesting depth, created on first request and reused afterwards. A failed makeLayer
// leaves a null entry, so the next call for that depth tries again. Resizing the vector moves the
// ComPtrs but not the layers, so pointers returned earlier stay valid.
ID2D1BitmapRenderTarget* D2dFrameBuffer::groupLayer(std::size_t depth) {
    if (groupLayers_.size() <= depth) {
        groupLayers_.resize(depth + 1);
    }
    if (!groupLayers_[depth]) {
        groupLayers_[depth] = makeLayer();
    }
    return groupLayers_[depth].get();
}

// Reads a layer back by drawing it onto the surface target, then copying the WIC bitmap behind it.
// This overwrites `rect` of the surface.
bool D2dFrameBuffer::readLayer(ID2D1BitmapRenderTarget* layer, const Rect& rect, std::uint8_t* out,
                               int stride) {
    ComPtr<ID2D1Bitmap> bitmap;
    ID2D1RenderTarget* port = surface_.target.get();
    if (!port || FAILED(layer->GetBitmap(bitmap.put()))) {
        return false;
    }
    D2D1_RECT_F r =
        D2D1::RectF(float(rect.left), float(rect.top), float(rect.right), float(rect.bottom));
    port->BeginDraw();
    // Identity transform, so `rect` is in pixels whatever transform a canvas left on the target.
    port->SetTransform(D2D1::Matrix3x2F::Identity());
    port->PushAxisAlignedClip(r, D2D1_ANTIALIAS_MODE_ALIASED);
    // Inside the clip, this clears only `rect` to transparent. Without it, translucent layer
    // pixels would blend with what the surface already held there.
    port->Clear(D2D1::ColorF(0, 0, 0, 0));
    // Same source and destination rectangle with nearest-neighbour sampling gives a 1:1 pixel
    // copy.
    port->DrawBitmap(bitmap.get(), r, 1.0f, D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR, r);
    port->PopAxisAlignedClip();
    // The copy follows EndDraw, because the drawing reaches the WIC bitmap only when the draw
    // ends.
    return SUCCEEDED(port->EndDraw()) && copyFromBitmap(surface_.bitmap.get(), rect, out, stride);
}

std::unique_ptr<Canvas> D2dFrameBuffer::canvas() {
    return std::make_unique<D2dCanvas>(*this);
}

// ---- Images ---------------------------------------------------------------------------

ID2D1Bitmap* D2dImage::bitmapFor(ID2D1RenderTarget* target) const {
    // A Direct2D bitmap belongs to the target that created it, so the cached bitmap is reused only
    // for the same target. The target is retained, so a freed target whose address is reused
    // cannot match by accident.
    if (bitmapTarget_.get() == target && bitmap_) {
        return bitmap_.get();
    }
    // Both are dropped before creating a new bitmap, so a failure leaves no stale bitmap paired
    // with the new target.
    bitmap_.reset();
    bitmapTarget_.reset();
    D2D1_BITMAP_PROPERTIES props = D2D1::BitmapProperties(
        D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED));
    if (FAILED(target->CreateBitmap(
            D2D1::SizeU(static_cast<UINT32>(size_.width), static_cast<UINT32>(size_.height)),
            pixels_.data(), static_cast<UINT32>(size_.width) * 4, props, bitmap_.put()))) {
        bitmap_.reset();
        return nullptr;
    }
    bitmapTarget_ = ComPtr<ID2D1RenderTarget>::retain(target);
    return bitmap_.get();
}

// Caches resampled parts, keyed by exact float equality of the source rectangle and by output
// size. The returned image is owned by scaled_ and is destroyed once it is evicted.
const D2dImage* D2dImage::scaledPart(const RectF& source, Size size) const {
    for (const Scaled& s : scaled_) {
        if (s.size == size && s.source.x == source.x && s.source.y == source.y &&
            s.source.width == source.width && s.source.height == source.height) {
            return s.image.get();
        }
    }
    // A few recent sizes only: a part is usually drawn at one size until the window's
    // scale changes.
    constexpr std::size_t kKept = 4;
    // Evicts the entry inserted first. A cache hit does not move an entry, so this is
    // first-in-first-out, not least recently used.
    if (scaled_.size() >= kKept) {
        scaled_.erase(scaled_.begin());
    }
    auto image = std::make_unique<D2dImage>(size, resamplePixels(pixels_, size_, source, size));
    scaled_.push_back({source, size, std::move(image)});
    return scaled_.back().image.get();
}

namespace {

// The source pixels and weights that make each pixel along one axis.
struct Tap {
    // The source pixel's index on that axis. A pixel's taps have weights that sum to 1.
    int index;
    float weight;
};
using Taps = std::vector<std::vector<Tap>>;

// Output pixel i of `count` covers [start + i * step, start + (i + 1) * step) of the
// source axis, whose pixels are limited to [low, high).
Taps axisTaps(double start, double length, int low, int high, int count) {
    Taps taps(static_cast<std::size_t>(count));
    // Source length per output pixel. For example, length 10 over 4 pixels gives a step of 2.5,
    // which takes the shrinking branch.
    const double step = length / count;
    for (int i = 0; i < count; ++i) {
        std::vector<Tap>& out = taps[static_cast<std::size_t>(i)];
        // With step 2.5 and start 0, pixel 1 spans [2.5, 5). The overlaps are 0.5 for pixel 2, 1
        // for pixel 3 and 1 for pixel 4, which normalise to 0.2, 0.4 and 0.4. A step of exactly 1
        // takes the linear branch.
        if (step > 1.0) {
            // Shrinking: the area each source pixel has in the output pixel's span.
            double from = start + i * step;
            double to = from + step;
            int first = std::clamp(static_cast<int>(std::floor(from)), low, high - 1);
            int last = std::clamp(static_cast<int>(std::ceil(to)) - 1, low, high - 1);
            double total = 0;
            for (int k = first; k <= last; ++k) {
                double w = std::min(to, k + 1.0) - std::max(from, double(k));
                if (w > 0) {
                    out.push_back({k, static_cast<float>(w)});
                    total += w;
                }
            }
            // No overlap is left when clamping moved the span outside [low, high). The nearest
            // allowed pixel then takes all the weight.
            if (out.empty()) {
                out.push_back({first, 1.0f});
                total = 1.0;
            }
            // Dividing by the total keeps the weights summing to 1 even where clamping cut the
            // span short.
            for (Tap& t : out) {
                t.weight = static_cast<float>(t.weight / total);
            }
        } else {
            // Enlarging: linear between the two nearest pixel centres.
            double at = start + (i + 0.5) * step - 0.5;
            // Length 2 over 4 pixels gives a step of 0.5. Pixel 1 samples at 0.25, giving 0.75 of
            // pixel 0 and 0.25 of pixel 1. Pixel 0 samples at -0.25, where both neighbours clamp
            // to pixel 0.
            int left = static_cast<int>(std::floor(at));
            double frac = at - left;
            int a = std::clamp(left, low, high - 1);
            int b = std::clamp(left + 1, low, high - 1);
            // Both neighbours clamp to the same pixel at the edges, and frac is 0 when the sample
            // falls on a pixel centre. Either way, one tap suffices.
            if (a == b || frac <= 0.0) {
                out.push_back({a, 1.0f});
            } else {
                out.push_back({a, static_cast<float>(1.0 - frac)});
                out.push_back({b, static_cast<float>(frac)});
            }
        }
    }
    return taps;
}

}  // namespace

// A separable filter: one horizontal pass into float rows, then one vertical pass. `pixels` must
// hold from.width * from.height values, and both sizes must be positive. The clamps above keep at
// least one source row and column, even for a source rectangle outside the image or with zero
// size.
std::vector<std::uint32_t> resamplePixels(const std::vector<std::uint32_t>& pixels, Size from,
                                          const RectF& source, Size size) {
    // The source rectangle's pixels: those it touches, inside the image.
    int left = std::clamp(static_cast<int>(std::floor(source.x)), 0, from.width - 1);
    int top = std::clamp(static_cast<int>(std::floor(source.y)), 0, from.height - 1);
    int right =
        std::clamp(static_cast<int>(std::ceil(source.x + source.width)), left + 1, from.width);
    int bottom =
        std::clamp(static_cast<int>(std::ceil(source.y + source.height)), top + 1, from.height);
    Taps across = axisTaps(source.x, source.width, left, right, size.width);
    Taps down = axisTaps(source.y, source.height, top, bottom, size.height);

    // Across first, into rows of four floats per pixel for the source rows in use.
    const auto w = static_cast<std::size_t>(size.width);
    // The vertical taps only index rows in [top, bottom), so only those rows are filtered
    // horizontally.
    const auto rows = static_cast<std::size_t>(bottom - top);
    std::vector<float> middle(rows * w * 4);
    for (int y = top; y < bottom; ++y) {
        const std::uint32_t* row = pixels.data() + static_cast<std::size_t>(y) * from.width;
        float* out = middle.data() + static_cast<std::size_t>(y - top) * w * 4;
        for (std::size_t x = 0; x < w; ++x) {
            float c[4] = {0, 0, 0, 0};
            for (const Tap& t : across[x]) {
                std::uint32_t p = row[t.index];
                for (int k = 0; k < 4; ++k) {
                    // Byte k of the pixel. Byte 3, the top byte, is alpha, as the packing below
                    // assumes.
                    c[k] += t.weight * static_cast<float>((p >> (8 * k)) & 0xFF);
                }
            }
            std::memcpy(out + x * 4, c, sizeof c);
        }
    }
    std::vector<std::uint32_t> result(w * static_cast<std::size_t>(size.height));
    for (int y = 0; y < size.height; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            float c[4] = {0, 0, 0, 0};
            for (const Tap& t : down[static_cast<std::size_t>(y)]) {
                const float* p =
                    middle.data() + (static_cast<std::size_t>(t.index - top) * w + x) * 4;
                for (int k = 0; k < 4; ++k) {
                    c[k] += t.weight * p[k];
                }
            }
            // Premultiplied: no colour channel above alpha, also after rounding.
            auto alpha = static_cast<std::uint32_t>(std::clamp(std::lround(c[3]), 0L, 255L));
            // Alpha goes back into the top byte. The colour bytes below are capped at it.
            std::uint32_t out = alpha << 24;
            for (int k = 0; k < 3; ++k) {
                auto v = static_cast<std::uint32_t>(
                    std::clamp(std::lround(c[k]), 0L, static_cast<long>(alpha)));
                out |= v << (8 * k);
            }
            result[static_cast<std::size_t>(y) * w + x] = out;
        }
    }
    return result;
}

namespace {

// Surfaces larger than this in either direction are refused.
constexpr int kMaxSide = 32767;
// Decoded images with more pixels than this are refused (a 1 GiB allocation).
constexpr std::uint64_t kMaxImagePixels = 1u << 28;

// Both sides must lie in 1..32767. Zero, negative and oversized sizes are refused.
bool usableSize(Size size) {
    return size.width > 0 && size.height > 0 && size.width <= kMaxSide && size.height <= kMaxSide;
}

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::unique_ptr<Image> decodeWithWic(std::span<const std::uint8_t> bytes) {
    IWICImagingFactory* wic = factories().wic.get();
    // InitializeFromMemory takes a DWORD length, so larger inputs are refused rather than
    // truncated.
    if (!wic || bytes.size() > 0xFFFFFFFFu) {
        return nullptr;
    }
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> converter;
    GUID container{};
    // Any failure in the chain gives null. Only a PNG container is accepted, even though WIC could
    // decode other formats. Only frame 0 is read. It is converted to premultiplied BGRA, the
    // format the Direct2D bitmaps expect.
    if (FAILED(wic->CreateStream(stream.put())) ||
        FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()),
                                            static_cast<DWORD>(bytes.size()))) ||
        FAILED(wic->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                            decoder.put())) ||
        FAILED(decoder->GetContainerFormat(&container)) ||
        !IsEqualGUID(container, GUID_ContainerFormatPng) ||
        FAILED(decoder->GetFrame(0, frame.put())) ||
        FAILED(wic->CreateFormatConverter(converter.put())) ||
        FAILED(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppPBGRA,
                                     WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom))) {
        return nullptr;
    }
    UINT width = 0;
    UINT height = 0;
    // Both limits apply. For example, 20000 × 20000 is 400,000,000 pixels, over the 2^28
    // (268,435,456) limit, so it is refused although each side fits.
    if (FAILED(converter->GetSize(&width, &height)) || width == 0 || height == 0 ||
        width > kMaxSide || height > kMaxSide || std::uint64_t(width) * height > kMaxImagePixels) {
        return nullptr;
    }
    std::vector<std::uint32_t> pixels(std::size_t(width) * height);
    // width * 4 is at most 131,068, and the buffer is at most 2^30 bytes, so both fit a UINT.
    if (FAILED(converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(pixels.size() * 4),
                                     reinterpret_cast<BYTE*>(pixels.data())))) {
        return nullptr;
    }
    return std::make_unique<D2dImage>(Size{int(width), int(height)}, std::move(pixels));
}

// Unpremultiplies each pixel with rounding: a colour of 64 at alpha 128 becomes (64 * 255 + 64) /
// 128 = 128. Opaque pixels are kept as they are, and fully transparent pixels become all zero.
std::optional<std::string> encodeWithWic(const Frame& frame) {
    IWICImagingFactory* wic = factories().wic.get();
    if (!wic) {
        return std::nullopt;
    }
    // PNG keeps colours unpremultiplied.
    const auto w = static_cast<std::size_t>(frame.width);
    std::vector<std::uint32_t> straight(w * static_cast<std::size_t>(frame.height));
    for (int y = 0; y < frame.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(
            frame.bits + static_cast<std::ptrdiff_t>(y) * frame.stride);
        for (std::size_t x = 0; x < w; ++x) {
            std::uint32_t p = row[x];
            std::uint32_t a = p >> 24;
            std::uint32_t out = 0;
            if (a == 255) {
                out = p;
            } else if (a != 0) {
                out = a << 24;
                for (int k = 0; k < 3; ++k) {
                    std::uint32_t c = (p >> (8 * k)) & 0xFF;
                    out |= std::min<std::uint32_t>(255, (c * 255 + a / 2) / a) << (8 * k);
                }
            }
            straight[static_cast<std::size_t>(y) * w + x] = out;
        }
    }
    ComPtr<IWICBitmap> bitmap;
    ComPtr<IStream> stream;
    ComPtr<IWICBitmapEncoder> encoder;
    ComPtr<IWICBitmapFrameEncode> target;
    // SetPixelFormat may replace this with a format the encoder supports, so it is checked again
    // below.
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    if (FAILED(wic->CreateBitmapFromMemory(
            static_cast<UINT>(frame.width), static_cast<UINT>(frame.height),
            GUID_WICPixelFormat32bppBGRA, static_cast<UINT>(w * 4),
            static_cast<UINT>(straight.size() * 4), reinterpret_cast<BYTE*>(straight.data()),
            bitmap.put())) ||
        FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.put())) ||
        FAILED(wic->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.put())) ||
        FAILED(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache)) ||
        FAILED(encoder->CreateNewFrame(target.put(), nullptr)) ||
        FAILED(target->Initialize(nullptr)) ||
        FAILED(target->SetSize(static_cast<UINT>(frame.width), static_cast<UINT>(frame.height))) ||
        FAILED(target->SetPixelFormat(&format))) {
        return std::nullopt;
    }
    ComPtr<IWICFormatConverter> converter;
    IWICBitmapSource* source = bitmap.get();
    // A converter is needed only when the encoder chose a format other than straight BGRA.
    if (!IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA)) {
        if (FAILED(wic->CreateFormatConverter(converter.put())) ||
            FAILED(converter->Initialize(bitmap.get(), format, WICBitmapDitherTypeNone, nullptr,
                                         0.0, WICBitmapPaletteTypeCustom))) {
            return std::nullopt;
        }
        source = converter.get();
    }
    if (FAILED(target->WriteSource(source, nullptr)) || FAILED(target->Commit()) ||
        FAILED(encoder->Commit())) {
        return std::nullopt;
    }
    // The encoder leaves the stream positioned at its end. Stat gives the size, and the seek
    // returns to the start before reading. The size limit keeps it within ULONG for Read.
    STATSTG stat{};
    LARGE_INTEGER zero{};
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize.QuadPart > 0x7FFFFFFF ||
        FAILED(stream->Seek(zero, STREAM_SEEK_SET, nullptr))) {
        return std::nullopt;
    }
    std::string png(static_cast<std::size_t>(stat.cbSize.QuadPart), '\0');
    ULONG read = 0;
    if (FAILED(stream->Read(png.data(), static_cast<ULONG>(png.size()), &read)) ||
        read != png.size()) {
        return std::nullopt;
    }
    return png;
}

// Stateless. Factories are fetched through factories() only when decoding or encoding needs them.
class D2dGraphics : public Graphics {
public:
    // Sizes outside 1..32767 on either side give null.
    std::unique_ptr<FrameBuffer> createFrame(Size size) override {
        if (!usableSize(size)) {
            return nullptr;
        }
        return std::make_unique<D2dFrameBuffer>(size);
    }

    // The signature check keeps non-PNG bytes away from WIC, which could otherwise decode them.
    std::unique_ptr<Image> decodePng(std::span<const std::uint8_t> bytes) override {
        if (bytes.size() < sizeof kPngSignature ||
            std::memcmp(bytes.data(), kPngSignature, sizeof kPngSignature) != 0) {
            return nullptr;
        }
        return decodeWithWic(bytes);
    }

    // No SVG renderer exists on this target.
    std::unique_ptr<Image> renderSvg(std::span<const std::uint8_t>, Size) override {
        return nullptr;
    }

    // The cast requires an image made by this backend. Resamples the whole image to `size`.
    std::unique_ptr<Image> resample(const Image& image, Size size) override {
        const auto& source = static_cast<const D2dImage&>(image);
        Size from = source.size();
        if (!usableSize(size) || from.width <= 0 || from.height <= 0) {
            return nullptr;
        }
        RectF whole{0, 0, double(from.width), double(from.height)};
        return std::make_unique<D2dImage>(size, resamplePixels(source.pixels(), from, whole, size));
    }

    // Only top-down frames with whole-pixel strides that cover a row are encoded. Other frames
    // give nullopt.
    std::optional<std::string> encodePng(const Frame& frame) override {
        if (!frame.bits || frame.bottomUp || !usableSize({frame.width, frame.height}) ||
            frame.stride % 4 != 0 || frame.stride < frame.width * 4) {
            return std::nullopt;
        }
        return encodeWithWic(frame);
    }

    Size measureText(const TextBlock& text, int wrapWidth) override {
        return direct2d::measureText(text, wrapWidth);
    }
};

}  // namespace
}  // namespace direct2d

// One instance for the process, created on first call.
Graphics& graphics() {
    static direct2d::D2dGraphics instance;
    return instance;
}

}  // namespace kit
