#include <cmath>

#include "CairoBackend.h"

namespace kit::cairo {
namespace {

void setSourceColor(cairo_t* cr, Color c) {
    cairo_set_source_rgba(cr, redOf(c) / 255.0, greenOf(c) / 255.0, blueOf(c) / 255.0,
                          alphaOf(c) / 255.0);
}

void setSource(cairo_t* cr, const Paint& paint) {
    if (!paint.isGradient()) {
        setSourceColor(cr, paint.color);
        return;
    }
    cairo_pattern_t* pattern =
        cairo_pattern_create_linear(paint.start.x, paint.start.y, paint.end.x, paint.end.y);
    for (const GradientStop& stop : paint.stops) {
        Color c = stop.color;
        cairo_pattern_add_color_stop_rgba(pattern, stop.offset, redOf(c) / 255.0,
                                          greenOf(c) / 255.0, blueOf(c) / 255.0,
                                          alphaOf(c) / 255.0);
    }
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_set_source(cr, pattern);
    cairo_pattern_destroy(pattern);
}

}  // namespace

Size CairoImage::size() const {
    return {cairo_image_surface_get_width(surface_.get()),
            cairo_image_surface_get_height(surface_.get())};
}

void setPath(cairo_t* cr, const Path& path) {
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
                cairo_rectangle(cr, e.a.x, e.a.y, e.b.x, e.b.y);
                break;
            case Path::Verb::NewFigure:
                cairo_new_sub_path(cr);
                break;
            case Path::Verb::Close:
                cairo_close_path(cr);
                break;
        }
    }
}

void CairoCanvas::save() {
    cairo_save(cr_.get());
}

void CairoCanvas::restore() {
    cairo_restore(cr_.get());
}

void CairoCanvas::clipRect(const Rect& rect) {
    cairo_t* cr = cr_.get();
    cairo_new_path(cr);
    cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
    cairo_clip(cr);
}

void CairoCanvas::clipPath(const Path& path) {
    setPath(cr_.get(), path);
    cairo_clip(cr_.get());
}

void CairoCanvas::clear() {
    cairo_t* cr = cr_.get();
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_restore(cr);
}

void CairoCanvas::setAntialias(Antialias antialias) {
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
    cairo_fill_rule_t previous = cairo_get_fill_rule(cr);
    cairo_set_fill_rule(
        cr, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
    cairo_set_fill_rule(cr, previous);
}

void CairoCanvas::stroke(const Path& path, const Paint& paint, const StrokeStyle& style) {
    if (paint.invisible() || !(style.width > 0.0)) {
        return;
    }
    cairo_t* cr = cr_.get();
    setPath(cr, path);
    setSource(cr, paint);
    cairo_set_line_width(cr, style.width);
    cairo_set_dash(cr, style.dashes.data(), static_cast<int>(style.dashes.size()),
                   style.dashOffset);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0.0);
}

void CairoCanvas::beginGroup() {
    cairo_push_group(cr_.get());
}

void CairoCanvas::endGroup(std::uint8_t opacity) {
    cairo_t* cr = cr_.get();
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, opacity / 255.0);
}

void CairoCanvas::drawImage(const Image& image, const RectF& source, const Rect& dest) {
    const auto& cairoImage = static_cast<const CairoImage&>(image);
    if (dest.empty() || !(source.width > 0.0) || !(source.height > 0.0)) {
        return;
    }
    // A part of the image is read through a view of its own, so that filtering never
    // pulls in pixels from beyond the source rectangle.
    Size whole = cairoImage.size();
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
    cairo_clip(cr);
    cairo_translate(cr, dest.left, dest.top);
    if (source.width != dest.width() || source.height != dest.height()) {
        cairo_scale(cr, dest.width() / source.width, dest.height() / source.height);
    }
    cairo_set_source_surface(cr, part ? view.get() : cairoImage.surface(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
}

void CairoCanvas::drawText(const TextBlock& text, const Rect& box) {
    cairo::drawText(cr_.get(), text, box);
}

}  // namespace kit::cairo
