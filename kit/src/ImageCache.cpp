#include "kit/ImageCache.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "kit/ImageDescription.h"
#include "kit/Package.h"
#include "kit/Values.h"

namespace kit {
namespace {

std::span<const std::uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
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

ImageCache::ImagePtr ImageCache::decodePng(std::string_view file) const {
    if (!package_) {
        return nullptr;
    }
    std::optional<std::string> bytes = package_->read(file);
    if (!bytes || bytes->empty()) {
        return nullptr;
    }
    return graphics().decodePng(bytesOf(*bytes));
}

const Image* ImageCache::raster(std::string_view file, int scale) {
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

const Image* ImageCache::vector(std::string_view file, Size size, int scale) {
    if (size.width <= 0 || size.height <= 0 || size.width > kMaxVectorSide ||
        size.height > kMaxVectorSide) {
        return nullptr;
    }
    auto key = std::make_tuple(toLowerAscii(file), size.width, size.height, scale);
    auto it = vector_.find(key);
    if (it != vector_.end()) {
        return it->second.get();
    }
    ImagePtr image;
    std::optional<std::string> bytes = package_ ? package_->read(file) : std::nullopt;
    if (bytes && !bytes->empty()) {
        image = graphics().renderSvg(bytesOf(*bytes), size);
    }
    if (!image) {
        image = rendering(file, size, scale);
    }
    const Image* result = image.get();
    vector_.emplace(std::move(key), std::move(image));
    return result;
}

ImageCache::ImagePtr ImageCache::rendering(std::string_view file, Size size, int scale) const {
    if (!package_) {
        return nullptr;
    }
    // "name.svg" is rendered as "name@<scale>.png" beside it.
    std::string stem = toLowerAscii(file);
    if (stem.size() >= 4 && stem.compare(stem.size() - 4, 4, ".svg") == 0) {
        stem.resize(stem.size() - 4);
    }
    const std::string prefix = stem + "@";
    const std::string suffix = ".png";
    std::string best;
    int bestScale = 0;
    for (const std::string& path : package_->paths()) {
        std::string lower = toLowerAscii(path);
        if (lower.size() <= prefix.size() + suffix.size() ||
            lower.compare(0, prefix.size(), prefix) != 0 ||
            lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) != 0) {
            continue;
        }
        std::string digits =
            lower.substr(prefix.size(), lower.size() - prefix.size() - suffix.size());
        if (digits.size() > 4 || !std::all_of(digits.begin(), digits.end(),
                                              [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        int at = std::stoi(digits);
        // The smallest rendering at or above the scale, which is only ever shrunk, so the
        // image stays sharp at any scale between two renderings (a window fitted to a
        // small screen takes such scales); else the largest there is.
        bool better = best.empty() ||
                      (bestScale < scale ? at > bestScale : at >= scale && at < bestScale);
        if (better) {
            best = path;
            bestScale = at;
        }
    }
    if (best.empty()) {
        return nullptr;
    }
    ImagePtr image = decodePng(best);
    if (image && image->size() != size) {
        image = graphics().resample(*image, size);
    }
    return image;
}

const Image* ImageCache::stretched(const Image* source, Size size) {
    if (size.width <= 0 || size.height <= 0 || size.width > kMaxVectorSide ||
        size.height > kMaxVectorSide) {
        return nullptr;
    }
    auto key = std::make_tuple(source, size.width, size.height);
    auto found = stretched_.find(key);
    if (found != stretched_.end()) {
        return found->second.get();
    }
    ImagePtr image = graphics().resample(*source, size);
    if (!image) {
        return nullptr;
    }
    const Image* result = image.get();
    stretched_.emplace(key, std::move(image));
    return result;
}

bool ImageCache::draw(Canvas& canvas, const ImageDescription& description, const Rect& control,
                      const Rect& clip, int scale) {
    Rect dest = description.destination(control, scale);
    Rect visible = description.visiblePart(control, scale).intersected(clip);
    if (dest.empty() || visible.empty()) {
        return false;
    }
    const Image* image = nullptr;
    if (description.isVector()) {
        image = vector(description.file, Size{dest.width(), dest.height()}, scale);
    } else {
        image = raster(description.file, scale);
        if (image && image->size() != Size{dest.width(), dest.height()}) {
            // Resampled once per size: repainting a stretched background every frame
            // would otherwise filter the whole image each time.
            if (const Image* resampled = stretched(image, {dest.width(), dest.height()})) {
                image = resampled;
            }
        }
    }
    Size source = image ? image->size() : Size{};
    if (source.width <= 0 || source.height <= 0) {
        return false;
    }
    canvas.save();
    canvas.clipRect(visible);
    canvas.drawImage(*image, RectF{0, 0, double(source.width), double(source.height)}, dest);
    canvas.restore();
    return true;
}

}  // namespace kit
