#pragma once

// Decoded images of a package, kept for reuse. Raster images (PNG) are cached by their
// path; vector images (SVG) are rendered at exactly the size they are drawn at and cached
// by path, width, height and kit scale, so each file is decoded once per size. Paths are
// compared without regard to case, as the package finds them. Files that cannot be read
// or decoded are remembered as missing and simply not drawn.
//
// At a kit scale other than 100 a raster image is first looked for as a variant with
// "@<scale>" before the extension ("diamond@150.png"); without one the 100 % image is
// stretched to the destination. A stretched raster image is resampled once per
// destination size and kept, so that repainting it is a plain copy.
//
// A backend without an SVG renderer draws an SVG file from its PNG renderings in the
// package, "name@<scale>.png" beside "name.svg": the one of the smallest scale at or
// above the window's (else the largest), resampled when its size is not the
// destination's, so that it is shrunk rather than enlarged and stays sharp.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>

#include "kit/Geometry.h"
#include "kit/Graphics.h"

namespace kit {

class Package;
struct ImageDescription;

class ImageCache {
public:
    // Vector renderings larger than this in either direction are refused.
    static constexpr int kMaxVectorSide = 8192;

    explicit ImageCache(const Package* package);
    ~ImageCache();
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    // A decoded PNG (not owned by the caller), or null.
    const Image* raster(std::string_view file, int scale = 100);

    // An SVG rendered onto transparency at exactly `size`, or null.
    const Image* vector(std::string_view file, Size size, int scale);

    // Draws `image` for a control at `control`, inside `clip` only. False when nothing
    // was drawn (no such file, not decodable, nothing visible).
    bool draw(Canvas& canvas, const ImageDescription& image, const Rect& control, const Rect& clip,
              int scale);

    void clear();
    std::size_t entryCount() const { return raster_.size() + vector_.size(); }

private:
    using ImagePtr = std::unique_ptr<Image>;

    ImagePtr decodePng(std::string_view file) const;
    // The PNG rendering of the SVG `file` for `scale` (see above), at `size`, or null.
    ImagePtr rendering(std::string_view file, Size size, int scale) const;
    // `source` (an entry of raster_) resampled to `size`, or null.
    const Image* stretched(const Image* source, Size size);

    const Package* package_;
    std::map<std::string, ImagePtr> raster_;
    std::map<std::tuple<std::string, int, int, int>, ImagePtr> vector_;
    std::map<std::tuple<const Image*, int, int>, ImagePtr> stretched_;
};

}  // namespace kit
