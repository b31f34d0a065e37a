// The cairo backend of the kit's drawing interface: frames and images are cairo ARGB32
// image surfaces, PNG goes through cairo's PNG reader and writer, SVG through librsvg.
//
// librsvg is loaded at run time rather than linked: the library and what it pulls in
// (libxml2, ICU, ...) took a noticeable part of the start-up before the window could show,
// yet the first SVG is drawn only by the first paint. The backend starts loading it on a
// worker as soon as it is first used (while the window is still being built) and the
// first SVG waits for that load if it is not done yet.

#include <dlfcn.h>
#include <librsvg/rsvg.h>

#include <cstring>
#include <system_error>
#include <thread>

#include "CairoBackend.h"

namespace kit {
namespace cairo {
namespace {

// Surfaces larger than this in either direction are refused.
constexpr int kMaxSide = 32767;

bool usableSize(Size size) {
    return size.width > 0 && size.height > 0 && size.width <= kMaxSide && size.height <= kMaxSide;
}

class CairoFrameBuffer : public FrameBuffer {
public:
    explicit CairoFrameBuffer(SurfacePtr surface) : surface_(std::move(surface)) {
        frame_.width = cairo_image_surface_get_width(surface_.get());
        frame_.height = cairo_image_surface_get_height(surface_.get());
        frame_.stride = cairo_image_surface_get_stride(surface_.get());
        frame_.bits = cairo_image_surface_get_data(surface_.get());
    }

    const Frame& frame() const override { return frame_; }

    std::unique_ptr<Canvas> canvas() override { return std::make_unique<FrameCanvas>(*this); }

    void pixelsChanged() override { cairo_surface_mark_dirty(surface_.get()); }

private:
    // Flushes the surface when painting ends, so the bits hold every pixel drawn.
    class FrameCanvas : public CairoCanvas {
    public:
        explicit FrameCanvas(CairoFrameBuffer& owner)
            : CairoCanvas(ContextPtr(cairo_create(owner.surface_.get()))), owner_(owner) {}
        ~FrameCanvas() override {
            destroyContext();
            cairo_surface_flush(owner_.surface_.get());
        }

    private:
        CairoFrameBuffer& owner_;
    };

    SurfacePtr surface_;
    Frame frame_;
};

struct PngReader {
    std::span<const std::uint8_t> data;
    std::size_t offset = 0;
};

cairo_status_t readPng(void* closure, unsigned char* out, unsigned int length) {
    auto* reader = static_cast<PngReader*>(closure);
    if (reader->data.size() - reader->offset < length) {
        return CAIRO_STATUS_READ_ERROR;
    }
    std::memcpy(out, reader->data.data() + reader->offset, length);
    reader->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

cairo_status_t writePng(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// The two entry points of librsvg the backend uses, with their own signatures.
struct LibRsvg {
    decltype(&::rsvg_handle_new_from_data) newFromData;
    decltype(&::rsvg_handle_render_document) renderDocument;
};

// librsvg, loaded by the first call from any thread (later calls wait for it, then return
// at once); nullptr when the library or an entry point is missing. Never unloaded.
const LibRsvg* libRsvg() {
    static const LibRsvg* const loaded = []() -> const LibRsvg* {
        void* library = ::dlopen("librsvg-2.so.2", RTLD_LAZY | RTLD_LOCAL);
        if (library == nullptr) {
            return nullptr;
        }
        static LibRsvg api;
        api.newFromData = reinterpret_cast<decltype(api.newFromData)>(
            ::dlsym(library, "rsvg_handle_new_from_data"));
        api.renderDocument = reinterpret_cast<decltype(api.renderDocument)>(
            ::dlsym(library, "rsvg_handle_render_document"));
        return api.newFromData && api.renderDocument ? &api : nullptr;
    }();
    return loaded;
}

class CairoGraphics : public Graphics {
public:
    // Loads librsvg on a worker; the thread is joined when the backend goes, at exit.
    CairoGraphics() {
        try {
            preload_ = std::thread([] { (void)libRsvg(); });
        } catch (const std::system_error&) {
            // No thread to spare: the first SVG loads the library itself.
        }
    }
    ~CairoGraphics() override {
        if (preload_.joinable()) {
            preload_.join();
        }
    }
    CairoGraphics(const CairoGraphics&) = delete;
    CairoGraphics& operator=(const CairoGraphics&) = delete;

    std::unique_ptr<FrameBuffer> createFrame(Size size) override {
        if (!usableSize(size)) {
            return nullptr;
        }
        SurfacePtr surface(
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.width, size.height));
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
            return nullptr;
        }
        return std::make_unique<CairoFrameBuffer>(std::move(surface));
    }

    std::unique_ptr<Image> decodePng(std::span<const std::uint8_t> bytes) override {
        if (bytes.empty()) {
            return nullptr;
        }
        PngReader reader{bytes};
        SurfacePtr surface(cairo_image_surface_create_from_png_stream(readPng, &reader));
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
            return nullptr;
        }
        return std::make_unique<CairoImage>(std::move(surface));
    }

    std::unique_ptr<Image> renderSvg(std::span<const std::uint8_t> bytes, Size size) override {
        if (bytes.empty() || !usableSize(size)) {
            return nullptr;
        }
        const LibRsvg* rsvg = libRsvg();
        if (rsvg == nullptr) {
            return nullptr;
        }
        GError* error = nullptr;
        RsvgHandle* handle = rsvg->newFromData(bytes.data(), bytes.size(), &error);
        SurfacePtr surface;
        if (handle) {
            surface.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.width, size.height));
            ContextPtr cr(cairo_create(surface.get()));
            RsvgRectangle viewport{0, 0, double(size.width), double(size.height)};
            bool ok = rsvg->renderDocument(handle, cr.get(), &viewport, &error);
            cr.reset();
            g_object_unref(handle);
            if (!ok || cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
                surface.reset();
            } else {
                cairo_surface_flush(surface.get());
            }
        }
        if (error) {
            g_error_free(error);
        }
        if (!surface) {
            return nullptr;
        }
        return std::make_unique<CairoImage>(std::move(surface));
    }

    std::unique_ptr<Image> resample(const Image& image, Size size) override {
        const auto& source = static_cast<const CairoImage&>(image);
        Size from = source.size();
        if (!usableSize(size) || from.width <= 0 || from.height <= 0) {
            return nullptr;
        }
        SurfacePtr surface(
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.width, size.height));
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
            return nullptr;
        }
        ContextPtr cr(cairo_create(surface.get()));
        cairo_scale(cr.get(), double(size.width) / from.width, double(size.height) / from.height);
        cairo_set_source_surface(cr.get(), source.surface(), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_GOOD);
        cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr.get());
        cr.reset();
        return std::make_unique<CairoImage>(std::move(surface));
    }

    std::optional<std::string> encodePng(const Frame& frame) override {
        if (!frame.bits || frame.bottomUp || !usableSize({frame.width, frame.height}) ||
            frame.stride % 4 != 0 ||
            frame.stride < cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, frame.width)) {
            return std::nullopt;
        }
        SurfacePtr surface(cairo_image_surface_create_for_data(
            frame.bits, CAIRO_FORMAT_ARGB32, frame.width, frame.height, frame.stride));
        std::string png;
        if (cairo_surface_write_to_png_stream(surface.get(), writePng, &png) !=
            CAIRO_STATUS_SUCCESS) {
            return std::nullopt;
        }
        return png;
    }

    Size measureText(const TextBlock& text, int wrapWidth) override {
        return cairo::measureText(text, wrapWidth);
    }

private:
    std::thread preload_;
};

}  // namespace
}  // namespace cairo

Graphics& graphics() {
    static cairo::CairoGraphics instance;
    return instance;
}

}  // namespace kit
