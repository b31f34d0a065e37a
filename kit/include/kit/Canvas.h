#pragma once

// The kit's drawing interface. Everything the kit and custom controls paint goes through
// a Canvas: filled and stroked paths, solid colours and linear gradients, clips, an
// opacity group, images and text. A drawing backend (kit/Graphics.h) makes canvases over
// window frames; the canvas never exposes the backend's own types.
//
// Coordinates are window client pixels as doubles, y pointing down; colours are
// 0xAARRGGBB, not premultiplied. The canvas keeps a state (clip, antialiasing) that
// save() and restore() bracket, as steps that change it must.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/Geometry.h"

namespace kit {

class Image;

struct PointF {
    double x = 0;
    double y = 0;
};

struct RectF {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// The four corners of a rounded rectangle, each a quarter ellipse with radii (x, y).
// A radius of zero in either direction gives a square corner.
struct CornerRadii {
    PointF topLeft;
    PointF topRight;
    PointF bottomRight;
    PointF bottomLeft;

    static CornerRadii uniform(double rx, double ry) {
        return {{rx, ry}, {rx, ry}, {rx, ry}, {rx, ry}};
    }
};

// A path as a list of figures. Arcs are pieces of an axis-aligned ellipse; angles are in
// radians, measured clockwise (y down) from the positive x axis, and an arc runs from
// `from` to `to` in increasing angle. An arc joins the current point with a straight
// line first, as a line segment would; a figure without a current point starts at the
// arc's start.
class Path {
public:
    enum class Verb { MoveTo, LineTo, Arc, Rect, NewFigure, Close };
    struct Element {
        Verb verb = Verb::MoveTo;
        // MoveTo/LineTo: a = point. Arc: a = centre, b = radii, c = (from, to).
        // Rect: a = origin, b = (width, height).
        PointF a;
        PointF b;
        PointF c;
    };

    void moveTo(double x, double y) { elements_.push_back({Verb::MoveTo, {x, y}, {}, {}}); }
    void lineTo(double x, double y) { elements_.push_back({Verb::LineTo, {x, y}, {}, {}}); }
    void arc(double cx, double cy, double rx, double ry, double from, double to) {
        elements_.push_back({Verb::Arc, {cx, cy}, {rx, ry}, {from, to}});
    }
    // Starts a new figure without a current point (the next arc begins where it starts).
    void newFigure() { elements_.push_back({Verb::NewFigure, {}, {}, {}}); }
    void close() { elements_.push_back({Verb::Close, {}, {}, {}}); }
    // A closed axis-aligned rectangle, clockwise from (x, y).
    void addRect(double x, double y, double width, double height) {
        elements_.push_back({Verb::Rect, {x, y}, {width, height}, {}});
    }
    // A closed rounded rectangle, clockwise from the top-right corner. Each corner's
    // radii are clamped to half the rectangle's width and height; a corner without area
    // is square, and with all four square the figure is addRect().
    void addRoundedRect(const RectF& rect, const CornerRadii& radii);

    const std::vector<Element>& elements() const { return elements_; }
    bool empty() const { return elements_.empty(); }
    void clear() { elements_.clear(); }

private:
    std::vector<Element> elements_;
};

// A block of pixels taken from a canvas's target, in the frame format of kit/Frame.h
// (32 bits per pixel, premultiplied, blue, green, red, alpha in memory), rows top-down.
struct PixelBlock {
    Rect rect;                          // where the pixels sit, window client pixels
    std::vector<std::uint32_t> pixels;  // rect.width() * rect.height(), row after row

    bool empty() const { return pixels.empty(); }

    // Whether the block holds a whole rectangle of pixels that includes `r`.
    bool covers(const Rect& r) const {
        return !rect.empty() && rect.containsRect(r) &&
               pixels.size() ==
                   static_cast<std::size_t>(rect.width()) * static_cast<std::size_t>(rect.height());
    }

    // The pixel (x, y), window coordinates inside the block's rectangle.
    const std::uint32_t* at(int x, int y) const {
        return pixels.data() +
               static_cast<std::size_t>(y - rect.top) * static_cast<std::size_t>(rect.width()) +
               static_cast<std::size_t>(x - rect.left);
    }
};

struct GradientStop {
    double offset = 0;  // 0 to 1 along the gradient
    Color color = 0;
};

// A solid colour or a linear gradient from `start` to `end` (padded beyond its ends).
struct Paint {
    Color color = 0;
    std::vector<GradientStop> stops;  // empty: the solid colour
    PointF start;
    PointF end;

    Paint() = default;
    Paint(Color c) : color(c) {}  // NOLINT: a colour is a paint
    static Paint linear(PointF from, PointF to, std::vector<GradientStop> stops) {
        Paint p;
        p.start = from;
        p.end = to;
        p.stops = std::move(stops);
        return p;
    }
    bool isGradient() const { return !stops.empty(); }
    // Nothing would be drawn: a transparent colour, or a gradient whose stops all are.
    bool invisible() const;
};

enum class FillRule { NonZero, EvenOdd };
enum class Antialias { Default, Good };

struct StrokeStyle {
    double width = 1.0;
    std::vector<double> dashes;  // on, off, ... lengths; empty: a solid line
    double dashOffset = 0;
};

// How text sits in its box.
enum class TextAlign { Left, Center, Right };
enum class TextVAlign { Top, Center, Bottom };

// A font as the text engine gets it: a comma-separated family list tried in order, the
// character height in device pixels and the style.
struct TextFont {
    std::string families;
    int pixels = 12;
    bool bold = false;
    bool italic = false;
};

// One run of text with its own attributes; unset ones are the block's.
struct TextSpan {
    std::string text;  // UTF-8; invalid bytes are shown as U+FFFD
    std::optional<Color> color;
    std::optional<TextFont> font;
    bool underline = false;
};

// A piece of text to measure or draw: its runs, base font and colour, placement.
struct TextBlock {
    std::vector<TextSpan> spans;
    TextFont font;
    Color color = 0xFF000000;
    TextAlign align = TextAlign::Left;
    TextVAlign valign = TextVAlign::Center;
    bool endEllipsis = false;  // end the text with an ellipsis where it does not fit
    bool wordBreak = false;    // wrap at word (else character) boundaries to the box

    // The largest box extent handed to the text engine, in pixels; larger boxes are
    // laid out as if this wide (or high). It keeps the engine's fixed-point units in
    // range for any box a layout can make.
    static constexpr int kMaxExtent = 1 << 20;
};

class Canvas {
public:
    virtual ~Canvas() = default;

    virtual void save() = 0;
    virtual void restore() = 0;

    // Narrow the clip to the rectangle or the (non-zero filled) path.
    virtual void clipRect(const Rect& rect) = 0;
    virtual void clipPath(const Path& path) = 0;

    // Sets the whole clipped area to transparent.
    virtual void clear() = 0;

    virtual void setAntialias(Antialias antialias) = 0;

    virtual void fill(const Path& path, const Paint& paint, FillRule rule = FillRule::NonZero) = 0;
    virtual void stroke(const Path& path, const Paint& paint, const StrokeStyle& style) = 0;

    // Fills `rect` with `color` (nothing for a transparent colour or an empty rectangle).
    void fillRect(const Rect& rect, Color color);

    // Everything drawn between beginGroup() and endGroup() is composed on a transparent
    // layer first, which endGroup() lays over what was there with `opacity` (0-255).
    virtual void beginGroup() = 0;
    virtual void endGroup(std::uint8_t opacity) = 0;

    // Draws the part `source` of `image` (image pixels) stretched onto `dest`, smoothly
    // filtered, clipped to `dest`.
    virtual void drawImage(const Image& image, const RectF& source, const Rect& dest) = 0;

    // Direct access to the pixels painted so far, for caches of paint results. Each
    // answers false (and changes nothing) when the target cannot be reached pixel for
    // pixel or `rect` does not lie inside it.
    //
    // The clip as one rectangle of whole pixels, or nothing when it has another shape.
    virtual std::optional<Rect> clipBounds() const = 0;
    // Copies the pixels of `rect` into `out`.
    virtual bool readPixels(const Rect& rect, PixelBlock& out) = 0;
    // Replaces the pixels of `rect` (inside `block.rect`) with the block's, unblended
    // and regardless of the clip.
    virtual bool writePixels(const PixelBlock& block, const Rect& rect) = 0;
    // In one pass: if the pixels of `rect` equal `expected`'s bit for bit, replaces them
    // with `replacement`'s (as writePixels) and answers true; otherwise leaves them.
    virtual bool replacePixels(const PixelBlock& expected, const PixelBlock& replacement,
                               const Rect& rect) = 0;

    // Draws `text` inside `box`, clipped to it. One unlimited line (neither wordBreak
    // nor endEllipsis) is placed by its alignment and may overflow the box's sides;
    // otherwise lines are laid out to the box's width and aligned within it.
    virtual void drawText(const TextBlock& text, const Rect& box) = 0;
};

}  // namespace kit
