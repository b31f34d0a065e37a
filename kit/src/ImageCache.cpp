#include "kit/ImageCache.h"

#include <librsvg/rsvg.h>

#include <cstring>
#include <optional>

#include "kit/ImageDescription.h"
#include "kit/Package.h"
#include "kit/Values.h"

namespace kit {
namespace {

struct PngReader {
    const std::string* data;
    std::size_t offset = 0;
};

cairo_status_t readPng(void* closure, unsigned char* out, unsigned int length) {
    auto* reader = static_cast<PngReader*>(closure);
    if (reader->data->size() - reader->offset < length) {
        return CAIRO_STATUS_READ_ERROR;
    }
    std::memcpy(out, reader->data->data() + reader->offset, length);
    reader->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

std::string scaledVariant(std::string_view file, int scale) {
    std::size_t dot = file.rfind('.');
    std::size_t slash = file.find_last_of("/\\");
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return std::string(file) + "@" + std::to_string(scale);
    }
    return std::string(file.substr(0, dot)) + "@" + std::to_string(scale) +
           std::string(file.substr(dot));
}

}  // namespace

ImageCache::ImageCache(const Package* package) : package_(package) {}
ImageCache::~ImageCache() = default;

void ImageCache::clear() {
    stretched_.clear();
    raster_.clear();
    vector_.clear();
}

ImageCache::SurfacePtr ImageCache::decodePng(std::string_view file) const {
    if (!package_) {
        return nullptr;
    }
    std::optional<std::string> bytes = package_->read(file);
    if (!bytes || bytes->empty()) {
        return nullptr;
    }
    PngReader reader{&*bytes};
    SurfacePtr surface(cairo_image_surface_create_from_png_stream(readPng, &reader));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        return nullptr;
    }
    return surface;
}

cairo_surface_t* ImageCache::raster(std::string_view file, int scale) {
    if (scale != 100) {
        std::string variant = scaledVariant(file, scale);
        std::string key = toLowerAscii(variant);
        auto it = raster_.find(key);
        if (it == raster_.end()) {
            it = raster_.emplace(key, decodePng(variant)).first;
        }
        if (it->second) {
            return it->second.get();
        }
    }
    std::string key = toLowerAscii(file);
    auto it = raster_.find(key);
    if (it == raster_.end()) {
        it = raster_.emplace(key, decodePng(file)).first;
    }
    return it->second.get();
}

cairo_surface_t* ImageCache::vector(std::string_view file, Size size, int scale) {
    if (size.width <= 0 || size.height <= 0 || size.width > kMaxVectorSide ||
        size.height > kMaxVectorSide) {
        return nullptr;
    }
    auto key = std::make_tuple(toLowerAscii(file), size.width, size.height, scale);
    auto it = vector_.find(key);
    if (it != vector_.end()) {
        return it->second.get();
    }
    SurfacePtr surface;
    std::optional<std::string> bytes = package_ ? package_->read(file) : std::nullopt;
    if (bytes && !bytes->empty()) {
        GError* error = nullptr;
        RsvgHandle* handle = rsvg_handle_new_from_data(
            reinterpret_cast<const guint8*>(bytes->data()), bytes->size(), &error);
        if (handle) {
            surface.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.width, size.height));
            cairo_t* cr = cairo_create(surface.get());
            RsvgRectangle viewport{0, 0, double(size.width), double(size.height)};
            bool ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
            cairo_destroy(cr);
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
    }
    cairo_surface_t* result = surface.get();
    vector_.emplace(std::move(key), std::move(surface));
    return result;
}

cairo_surface_t* ImageCache::stretched(cairo_surface_t* source, Size size) {
    if (size.width <= 0 || size.height <= 0 || size.width > kMaxVectorSide ||
        size.height > kMaxVectorSide) {
        return nullptr;
    }
    auto key = std::make_tuple(source, size.width, size.height);
    auto found = stretched_.find(key);
    if (found != stretched_.end()) {
        return found->second.get();
    }
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.width, size.height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        return nullptr;
    }
    cairo_t* cr = cairo_create(surface.get());
    cairo_scale(cr, double(size.width) / cairo_image_surface_get_width(source),
                double(size.height) / cairo_image_surface_get_height(source));
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_t* result = surface.get();
    stretched_.emplace(key, std::move(surface));
    return result;
}

bool ImageCache::draw(cairo_t* cr, const ImageDescription& image, const Rect& control,
                      const Rect& clip, int scale) {
    Rect dest = image.destination(control, scale);
    Rect visible = image.visiblePart(control, scale).intersected(clip);
    if (dest.empty() || visible.empty()) {
        return false;
    }
    cairo_surface_t* surface = nullptr;
    int sourceWidth = 0;
    int sourceHeight = 0;
    if (image.isVector()) {
        surface = vector(image.file, Size{dest.width(), dest.height()}, scale);
        sourceWidth = dest.width();
        sourceHeight = dest.height();
    } else {
        surface = raster(image.file, scale);
        if (surface && (cairo_image_surface_get_width(surface) != dest.width() ||
                        cairo_image_surface_get_height(surface) != dest.height())) {
            // Resampled once per size: repainting a stretched background every frame
            // would otherwise filter the whole image each time.
            if (cairo_surface_t* resampled = stretched(surface, {dest.width(), dest.height()})) {
                surface = resampled;
            }
        }
        if (surface) {
            sourceWidth = cairo_image_surface_get_width(surface);
            sourceHeight = cairo_image_surface_get_height(surface);
        }
    }
    if (!surface || sourceWidth <= 0 || sourceHeight <= 0) {
        return false;
    }
    cairo_save(cr);
    cairo_rectangle(cr, visible.left, visible.top, visible.width(), visible.height());
    cairo_clip(cr);
    cairo_translate(cr, dest.left, dest.top);
    if (sourceWidth != dest.width() || sourceHeight != dest.height()) {
        cairo_scale(cr, double(dest.width()) / sourceWidth, double(dest.height()) / sourceHeight);
    }
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
    return true;
}

}  // namespace kit
