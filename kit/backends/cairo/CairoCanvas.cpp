/*
 * Implements the kit Canvas on a cairo context. Each drawing call turns kit paths and paints into
 * a cairo path and source, then fills, strokes, clips or paints, and puts back the context state
 * it changed (fill rule, dashes, operator) so that one call does not affect the next. setPath is
 * shared by fill, stroke and clipPath. The pixel calls skip cairo drawing: targetPixels accepts
 * only a whole-pixel translation onto an ARGB32 image surface that contains the rectangle, and
 * they then copy rows in memory, flushing the surface before and marking it dirty after.
 */
#include <cmath>
#include <cstring>

#include "CairoBackend.h"

namespace kit::cairo {
namespace {

void setSourceColor(cairo_t* cr, Color c) {
    // Channels of 0 to 255 become cairo's 0 to 1, so a red of 128 gives about 0.502.
    cairo_set_source_rgba(cr, redOf(c) / 255.0, greenOf(c) / 255.0, blueOf(c) / 255.0,
                          alphaOf(c) / 255.0);
}

void setSource(cairo_t* cr, const Paint& paint) {
    if (!paint.isGradient()) {
        setSourceColor(cr, paint.color);
        return;
    }
    // The gradient runs from start to end in user space, with the stops added in the order of
    // paint.stops.
    cairo_pattern_t* pattern =
        cairo_pattern_create_linear(paint.start.x, paint.start.y, paint.end.x, paint.end.y);
    for (const GradientStop& stop : paint.stops) {
        Color c = stop.color;
        cairo_pattern_add_color_stop_rgba(pattern, stop.offset, redOf(c) / 255.0,
                                          greenOf(c) / 255.0, blueOf(c) / 255.0,
                                          alphaOf(c) / 255.0);
    }
    // Past the start and end points the end colours continue.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_set_source(cr, pattern);
    // cairo_set_source takes its own reference, so the context keeps the pattern alive and this
    // one is dropped.
    cairo_pattern_destroy(pattern);
}

}  // namespace

// The size comes from the surface itself.
Size CairoImage::size() const {
    return {cairo_image_surface_get_width(surface_.get()),
            cairo_image_surface_get_height(surface_.get())};
}

void setPath(cairo_t* cr, const Path& path) {
    // Drops any path left by earlier calls, so the result holds only this path's elements.
    cairo_new_path(cr);
    for (const Path::Element& e : path.elements()) {
        switch (e.verb) {
            case Path::Verb::MoveTo:
                cairo_move_to(cr, e.a.x, e.a.y);
                break;
            case Path::Verb::LineTo:
                cairo_line_to(cr, e.a.x, e.a.y);
                break;
            case Path::Verb::Arc:
                // For an arc, a is the centre, b the radii and c.x and c.y the start and end
                // angles in radians. A zero, negative or NaN radius counts as 0, so b = (0, 5)
                // with a start angle of π/2 gives a line to (a.x, a.y + 5).
                if (e.b.x <= 0.0 || e.b.y <= 0.0 || !std::isfinite(e.b.x) ||
                    !std::isfinite(e.b.y)) {
                    // An ellipse without area is its start point.
                    cairo_line_to(cr, e.a.x + std::max(0.0, e.b.x) * std::cos(e.c.x),
                                  e.a.y + std::max(0.0, e.b.y) * std::sin(e.c.x));
                    break;
                }
                // A unit circle arc scaled into the ellipse.
                cairo_save(cr);
                cairo_translate(cr, e.a.x, e.a.y);
                cairo_scale(cr, e.b.x, e.b.y);
                cairo_arc(cr, 0.0, 0.0, 1.0, e.c.x, e.c.y);
                cairo_restore(cr);
                break;
            case Path::Verb::Rect:
                // a is the corner and b the width and height; cairo adds it as a closed sub-path
                // of its own.
                cairo_rectangle(cr, e.a.x, e.a.y, e.b.x, e.b.y);
                break;
            case Path::Verb::NewFigure:
                // The next figure starts without a line from the previous point, which would
                // otherwise join, for example, two arcs.
                cairo_new_sub_path(cr);
                break;
            case Path::Verb::Close:
                cairo_close_path(cr);
                break;
        }
    }
}

// Maps onto cairo's state stack, which holds the clip, the source and the transform.
void CairoCanvas::save() {
    cairo_save(cr_.get());
}

void CairoCanvas::restore() {
    cairo_restore(cr_.get());
}

void CairoCanvas::clipRect(const Rect& rect) {
    cairo_t* cr = cr_.get();
    // cairo_clip intersects the clip with the current path, so a path left over from an earlier
    // call would otherwise be added to it.
    cairo_new_path(cr);
    cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
    cairo_clip(cr);
}

void CairoCanvas::clipPath(const Path& path) {
    // Narrows the existing clip, using the context's current fill rule.
    setPath(cr_.get(), path);
    cairo_clip(cr_.get());
}

void CairoCanvas::clear() {
    cairo_t* cr = cr_.get();
    cairo_save(cr);
    // CLEAR makes every pixel inside the clip transparent whatever the source; the restore brings
    // the previous operator back.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_restore(cr);
}

void CairoCanvas::setAntialias(Antialias antialias) {
    // Only Good is mapped to a setting of its own; every other value gives cairo's default.
    cairo_set_antialias(
        cr_.get(), antialias == Antialias::Good ? CAIRO_ANTIALIAS_GOOD : CAIRO_ANTIALIAS_DEFAULT);
}

void CairoCanvas::fill(const Path& path, const Paint& paint, FillRule rule) {
    if (paint.invisible()) {
        return;
    }
    cairo_t* cr = cr_.get();
    setPath(cr, path);
    setSource(cr, paint);
    // The fill rule is restored afterwards, because clipPath uses whatever rule the context holds.
    cairo_fill_rule_t previous = cairo_get_fill_rule(cr);
    cairo_set_fill_rule(
        cr, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
    cairo_set_fill_rule(cr, previous);
}

void CairoCanvas::stroke(const Path& path, const Paint& paint, const StrokeStyle& style) {
    // The negated test also rejects a NaN width.
    if (paint.invisible() || !(style.width > 0.0)) {
        return;
    }
    cairo_t* cr = cr_.get();
    setPath(cr, path);
    setSource(cr, paint);
    cairo_set_line_width(cr, style.width);
    // Dashes apply to this stroke only; a count of zero turns them off again afterwards, but the
    // line width stays set.
    cairo_set_dash(cr, style.dashes.data(), static_cast<int>(style.dashes.size()),
                   style.dashOffset);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0.0);
}

void CairoCanvas::beginGroup() {
    // Drawing goes to an intermediate surface until endGroup, which must pair with this call.
    cairo_push_group(cr_.get());
}

void CairoCanvas::endGroup(std::uint8_t opacity) {
    cairo_t* cr = cr_.get();
    // The group is blended once as a whole, so overlapping shapes inside it are not blended twice;
    // an opacity of 128 paints with alpha 0.502.
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, opacity / 255.0);
}

void CairoCanvas::drawImage(const Image& image, const RectF& source, const Rect& dest) {
    // The image must come from this backend.
    const auto& cairoImage = static_cast<const CairoImage&>(image);
    if (dest.empty() || !(source.width > 0.0) || !(source.height > 0.0)) {
        return;
    }
    // A part of the image is read through a view of its own, so that filtering never
    // pulls in pixels from beyond the source rectangle.
    Size whole = cairoImage.size();
    // A source of (0, 0, 64, 64) on a 64×64 image uses the surface directly, without a view.
    bool part = source.x != 0.0 || source.y != 0.0 || source.width != whole.width ||
                source.height != whole.height;
    SurfacePtr view;
    if (part) {
        view.reset(cairo_surface_create_for_rectangle(cairoImage.surface(), source.x, source.y,
                                                      source.width, source.height));
        if (cairo_surface_status(view.get()) != CAIRO_STATUS_SUCCESS) {
            return;
        }
    }
    cairo_t* cr = cr_.get();
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, dest.left, dest.top, dest.width(), dest.height());
    // Clipping to dest stops filtered edges from spreading beyond it.
    cairo_clip(cr);
    cairo_translate(cr, dest.left, dest.top);
    if (source.width != dest.width() || source.height != dest.height()) {
        // A 32×32 source drawn to a 64×48 dest scales by (2, 1.5).
        cairo_scale(cr, dest.width() / source.width, dest.height() / source.height);
    }
    // The view's origin is the source corner, so both cases start at 0, 0.
    cairo_set_source_surface(cr, part ? view.get() : cairoImage.surface(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
}

void CairoCanvas::drawText(const TextBlock& text, const Rect& box) {
    cairo::drawText(cr_.get(), text, box);
}

namespace {

// The integer that `v` is, if it is one that fits a pixel coordinate.
std::optional<int> wholePixel(double v) {
    // Rejects NaN, values of 1e9 or more in magnitude, and fractions: 3.0 gives 3, but 2.5 gives
    // nothing.
    if (!(std::fabs(v) < 1e9) || v != std::floor(v)) {
        return std::nullopt;
    }
    return static_cast<int>(v);
}

}  // namespace

std::optional<Rect> CairoCanvas::clipBounds() const {
    // The status is an error when the clip is not made of rectangles, for example after clipPath,
    // and the result is then empty.
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr_.get());
    std::optional<Rect> bounds;
    if (list->status == CAIRO_STATUS_SUCCESS) {
        if (list->num_rectangles == 0) {
            // No rectangles means nothing is visible.
            bounds = Rect{};
        } else if (list->num_rectangles == 1) {
            // Two or more rectangles give no result; a single one with x 10 and width 20 gives
            // left 10 and right 30.
            const cairo_rectangle_t& r = list->rectangles[0];
            auto x = wholePixel(r.x);
            auto y = wholePixel(r.y);
            auto w = wholePixel(r.width);
            auto h = wholePixel(r.height);
            if (x && y && w && h) {
                bounds = Rect{*x, *y, *x + *w, *y + *h};
            }
        }
    }
    // Destroyed on every path, including an error status.
    cairo_rectangle_list_destroy(list);
    return bounds;
}

std::optional<CairoCanvas::TargetPixels> CairoCanvas::targetPixels(const Rect& rect) const {
    if (rect.empty()) {
        return std::nullopt;
    }
    cairo_t* cr = cr_.get();
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // Any scale or rotation means user units no longer map one to one onto pixels.
    if (m.xx != 1.0 || m.yy != 1.0 || m.xy != 0.0 || m.yx != 0.0) {
        return std::nullopt;
    }
    // Inside beginGroup, this is the group's surface rather than the frame.
    cairo_surface_t* surface = cairo_get_group_target(cr);
    if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
        return std::nullopt;
    }
    double dx = 0;
    double dy = 0;
    // The pixel of user point (0, 0) lies at the translation plus the device offset, and both must
    // be whole.
    cairo_surface_get_device_offset(surface, &dx, &dy);
    auto ox = wholePixel(m.x0 + dx);
    auto oy = wholePixel(m.y0 + dy);
    if (!ox || !oy) {
        return std::nullopt;
    }
    // Pending drawing must reach memory before it is read or overwritten directly.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    int width = cairo_image_surface_get_width(surface);
    int height = cairo_image_surface_get_height(surface);
    // Computed in long so that adding the offset cannot overflow int. For example, on a 100×100
    // surface a rect reaching right 105 is refused.
    long left = static_cast<long>(rect.left) + *ox;
    long top = static_cast<long>(rect.top) + *oy;
    long right = static_cast<long>(rect.right) + *ox;
    long bottom = static_cast<long>(rect.bottom) + *oy;
    if (data == nullptr || left < 0 || top < 0 || right > width || bottom > height) {
        return std::nullopt;
    }
    TargetPixels target;
    target.surface = surface;
    target.stride = cairo_image_surface_get_stride(surface);
    target.origin = data + static_cast<std::ptrdiff_t>(*oy) * target.stride +
                    static_cast<std::ptrdiff_t>(*ox) * 4;
    return target;
}

bool CairoCanvas::readPixels(const Rect& rect, PixelBlock& out) {
    std::optional<TargetPixels> target = targetPixels(rect);
    if (!target) {
        return false;
    }
    // out holds the rows one after another without padding, so a 10×3 rect takes 30 pixels.
    const auto width = static_cast<std::size_t>(rect.width());
    out.rect = rect;
    out.pixels.resize(width * static_cast<std::size_t>(rect.height()));
    std::uint32_t* to = out.pixels.data();
    for (int y = rect.top; y < rect.bottom; ++y, to += width) {
        std::memcpy(to, target->row(rect.left, y), width * 4);
    }
    return true;
}

bool CairoCanvas::writePixels(const PixelBlock& block, const Rect& rect) {
    // The block must hold every pixel of rect.
    if (!block.covers(rect)) {
        return false;
    }
    std::optional<TargetPixels> target = targetPixels(rect);
    if (!target) {
        return false;
    }
    const auto bytes = static_cast<std::size_t>(rect.width()) * 4;
    for (int y = rect.top; y < rect.bottom; ++y) {
        std::memcpy(target->row(rect.left, y), block.at(rect.left, y), bytes);
    }
    // Tells cairo the memory changed outside it.
    cairo_surface_mark_dirty(target->surface);
    return true;
}

bool CairoCanvas::replacePixels(const PixelBlock& expected, const PixelBlock& replacement,
                                const Rect& rect) {
    // Both blocks must hold every pixel of rect.
    if (!expected.covers(rect) || !replacement.covers(rect)) {
        return false;
    }
    std::optional<TargetPixels> target = targetPixels(rect);
    if (!target) {
        return false;
    }
    // Row by row, so that each row is compared and written while it is in the cache; a
    // row that differs puts the rows already replaced back as they were.
    const auto bytes = static_cast<std::size_t>(rect.width()) * 4;
    for (int y = rect.top; y < rect.bottom; ++y) {
        std::uint32_t* row = target->row(rect.left, y);
        if (std::memcmp(expected.at(rect.left, y), row, bytes) != 0) {
            // Rows above y matched expected before they were overwritten, so copying expected back
            // leaves the surface as it was. For example, if row 2 differs, rows 0 and 1 are
            // restored.
            for (int back = rect.top; back < y; ++back) {
                std::memcpy(target->row(rect.left, back), expected.at(rect.left, back), bytes);
            }
            return false;
        }
        std::memcpy(row, replacement.at(rect.left, y), bytes);
    }
    // Reached only when every row matched.
    cairo_surface_mark_dirty(target->surface);
    return true;
}

}  // namespace kit::cairo
