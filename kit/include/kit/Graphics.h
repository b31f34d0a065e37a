#pragma once

// The drawing backend: it makes the frames windows paint into, the canvases that paint
// them, decoded images, and measures text. The kit links exactly one backend, which
// answers graphics(); the kit's code and custom controls use nothing else to draw.
//
// A backend keeps frames in one pixel format: 32 bits per pixel, premultiplied by alpha,
// bytes blue, green, red, alpha in memory, rows top-down (kit/Frame.h). Images it decodes
// are kept in its own form and only drawn through a canvas.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "kit/Canvas.h"
#include "kit/Frame.h"
#include "kit/Geometry.h"

namespace kit {

// A decoded image, owned by whoever asked for it; drawn with Canvas::drawImage.
class Image {
public:
    virtual ~Image() = default;
    virtual Size size() const = 0;
};

// The pixels of one window frame and the means to paint them.
class FrameBuffer {
public:
    virtual ~FrameBuffer() = default;

    // The pixels (valid while the buffer lives).
    virtual const Frame& frame() const = 0;

    // A canvas over the frame, clipped to nothing but the frame. Only one canvas may be
    // open at a time; the pixels are final once it is gone (a backend that paints into
    // a surface of its own copies them into frame().bits then).
    virtual std::unique_ptr<Canvas> canvas() = 0;

    // Someone wrote frame().bits directly (the layered-paint hook): the next canvas
    // must start from these pixels, since it repaints only part of the frame.
    virtual void pixelsChanged() = 0;
};

class Graphics {
public:
    virtual ~Graphics() = default;

    // A transparent frame of `size`, or null (no area, or no memory for it).
    virtual std::unique_ptr<FrameBuffer> createFrame(Size size) = 0;

    // A PNG image, or null when the bytes are not one.
    virtual std::unique_ptr<Image> decodePng(std::span<const std::uint8_t> bytes) = 0;
    // An SVG document rendered to exactly `size` on transparency, or null (also from a
    // backend without an SVG renderer: such images are then not drawn).
    virtual std::unique_ptr<Image> renderSvg(std::span<const std::uint8_t> bytes, Size size) = 0;
    // `image` resampled smoothly to `size`, or null.
    virtual std::unique_ptr<Image> resample(const Image& image, Size size) = 0;

    // The frame's pixels as a PNG file, or nothing.
    virtual std::optional<std::string> encodePng(const Frame& frame) = 0;

    // The logical size of `text` set on one line (ignoring wordBreak and endEllipsis),
    // or, with a `wrapWidth` above 0, broken into lines of at most that width as a
    // wordBreak block is drawn.
    virtual Size measureText(const TextBlock& text, int wrapWidth = 0) = 0;
};

// The backend the kit was linked with.
Graphics& graphics();

}  // namespace kit
