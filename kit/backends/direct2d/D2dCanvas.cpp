// The Direct2D canvas. Sections: 1. paths and paints, 2. the surface stack (frame,
// groups, path clips), 3. drawing, 4. pixel access.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "D2dBackend.h"

namespace kit::direct2d {

// ---- 1. Paths and paints ----------------------------------------------------------------

namespace {

constexpr double kPi = 3.14159265358979323846;

D2D1_POINT_2F pointOf(double x, double y) {
    return D2D1::Point2F(static_cast<float>(x), static_cast<float>(y));
}

D2D1_RECT_F rectOf(const Rect& r) {
    return D2D1::RectF(float(r.left), float(r.top), float(r.right), float(r.bottom));
}

D2D1_COLOR_F colorOf(Color c) {
    return D2D1::ColorF(redOf(c) / 255.0f, greenOf(c) / 255.0f, blueOf(c) / 255.0f,
                        alphaOf(c) / 255.0f);
}

bool finite(const PointF& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// Feeds a kit path to a geometry sink with the figure rules of the kit's paths: a line
// without a current point starts a figure there, an arc joins the current point with a
// line, a closed figure leaves its start as the current point.
class FigureWriter {
public:
    explicit FigureWriter(ID2D1GeometrySink* sink) : sink_(sink) {}

    void moveTo(PointF p) {
        endFigure(false);
        setCurrent(p);
    }
    void lineTo(PointF p) {
        if (!open_ && !hasCurrent_) {
            setCurrent(p);
            return;
        }
        begin();
        sink_->AddLine(pointOf(p.x, p.y));
        setCurrent(p);
    }
    void arc(const PointF& c, const PointF& r, double from, double to) {
        if (!(r.x > 0.0) || !(r.y > 0.0) || !std::isfinite(r.x) || !std::isfinite(r.y)) {
            // An ellipse without area is its start point.
            lineTo({c.x + std::max(0.0, r.x) * std::cos(from),
                    c.y + std::max(0.0, r.y) * std::sin(from)});
            return;
        }
        // The arc runs in increasing angle: an end before the start is a turn later.
        if (to < from) {
            double d = std::fmod(to - from, 2 * kPi);
            to = from + (d < 0 ? d + 2 * kPi : d);
        }
        // Several turns draw the circle again; more than a few add nothing to see.
        to = std::min(to, from + 8 * kPi);
        PointF start{c.x + r.x * std::cos(from), c.y + r.y * std::sin(from)};
        lineTo(start);
        if (!open_) {
            begin();
        }
        // Cubic pieces of at most a quarter turn each.
        int pieces = std::max(1, static_cast<int>(std::ceil((to - from) / (kPi / 2) - 1e-9)));
        double step = (to - from) / pieces;
        double h = 4.0 / 3.0 * std::tan(step / 4);
        for (int i = 0; i < pieces; ++i) {
            double a0 = from + i * step;
            double a1 = a0 + step;
            double c0 = std::cos(a0), s0 = std::sin(a0), c1 = std::cos(a1), s1 = std::sin(a1);
            D2D1_BEZIER_SEGMENT b;
            b.point1 = pointOf(c.x + r.x * (c0 - h * s0), c.y + r.y * (s0 + h * c0));
            b.point2 = pointOf(c.x + r.x * (c1 + h * s1), c.y + r.y * (s1 - h * c1));
            b.point3 = pointOf(c.x + r.x * c1, c.y + r.y * s1);
            sink_->AddBezier(b);
        }
        setCurrent({c.x + r.x * std::cos(to), c.y + r.y * std::sin(to)});
    }
    void rect(const PointF& o, const PointF& size) {
        endFigure(false);
        setCurrent(o);
        begin();
        sink_->AddLine(pointOf(o.x + size.x, o.y));
        sink_->AddLine(pointOf(o.x + size.x, o.y + size.y));
        sink_->AddLine(pointOf(o.x, o.y + size.y));
        endFigure(true);
    }
    void newFigure() {
        endFigure(false);
        hasCurrent_ = false;
    }
    void close() { endFigure(true); }
    void finish() { endFigure(false); }

private:
    void setCurrent(PointF p) {
        current_ = p;
        hasCurrent_ = true;
    }
    void begin() {
        if (!open_) {
            sink_->BeginFigure(pointOf(current_.x, current_.y), D2D1_FIGURE_BEGIN_FILLED);
            start_ = current_;
            open_ = true;
        }
    }
    void endFigure(bool closed) {
        if (open_) {
            sink_->EndFigure(closed ? D2D1_FIGURE_END_CLOSED : D2D1_FIGURE_END_OPEN);
            open_ = false;
            if (closed) {
                setCurrent(start_);
            }
        }
    }

    ID2D1GeometrySink* sink_;
    PointF current_;
    bool hasCurrent_ = false;
    PointF start_;
    bool open_ = false;
};

ComPtr<ID2D1PathGeometry> geometryOf(const Path& path, FillRule rule) {
    ComPtr<ID2D1PathGeometry> geometry;
    ComPtr<ID2D1GeometrySink> sink;
    ID2D1Factory* factory = factories().d2d.get();
    if (!factory || FAILED(factory->CreatePathGeometry(geometry.put())) ||
        FAILED(geometry->Open(sink.put()))) {
        return {};
    }
    sink->SetFillMode(rule == FillRule::EvenOdd ? D2D1_FILL_MODE_ALTERNATE
                                                : D2D1_FILL_MODE_WINDING);
    FigureWriter w(sink.get());
    for (const Path::Element& e : path.elements()) {
        switch (e.verb) {
            case Path::Verb::MoveTo:
                if (finite(e.a)) {
                    w.moveTo(e.a);
                }
                break;
            case Path::Verb::LineTo:
                if (finite(e.a)) {
                    w.lineTo(e.a);
                }
                break;
            case Path::Verb::Arc:
                if (finite(e.a) && finite(e.c)) {
                    w.arc(e.a, e.b, e.c.x, e.c.y);
                }
                break;
            case Path::Verb::Rect:
                if (finite(e.a) && finite(e.b)) {
                    w.rect(e.a, e.b);
                }
                break;
            case Path::Verb::NewFigure:
                w.newFigure();
                break;
            case Path::Verb::Close:
                w.close();
                break;
        }
    }
    w.finish();
    if (FAILED(sink->Close())) {
        return {};
    }
    return geometry;
}

// The one rectangle `path` is, if it is nothing else.
std::optional<RectF> onlyRect(const Path& path) {
    std::optional<RectF> rect;
    for (const Path::Element& e : path.elements()) {
        if (e.verb == Path::Verb::NewFigure) {
            continue;
        }
        if (e.verb != Path::Verb::Rect || rect) {
            return std::nullopt;
        }
        rect = RectF{e.a.x, e.a.y, e.b.x, e.b.y};
    }
    return rect;
}

std::optional<int> wholePixel(double v) {
    if (!(std::fabs(v) < 1e9) || v != std::floor(v)) {
        return std::nullopt;
    }
    return static_cast<int>(v);
}

// `r` as whole pixels when its edges lie on them (a negative size flips it).
std::optional<Rect> pixelRect(const RectF& r) {
    auto x0 = wholePixel(std::min(r.x, r.x + r.width));
    auto y0 = wholePixel(std::min(r.y, r.y + r.height));
    auto x1 = wholePixel(std::max(r.x, r.x + r.width));
    auto y1 = wholePixel(std::max(r.y, r.y + r.height));
    if (!x0 || !y0 || !x1 || !y1) {
        return std::nullopt;
    }
    return Rect{*x0, *y0, *x1, *y1};
}

// An empty rectangle stays where it is, with no area.
Rect normalized(const Rect& r) {
    return r.empty() ? Rect{r.left, r.top, r.left, r.top} : r;
}

}  // namespace

ID2D1Brush* D2dCanvas::brushFor(const Paint& paint) {
    ID2D1RenderTarget* target = top().target.get();
    brush_.reset();
    Color solid = paint.color;
    std::vector<D2D1_GRADIENT_STOP> stops;
    if (paint.isGradient()) {
        for (const GradientStop& s : paint.stops) {
            stops.push_back({static_cast<float>(std::clamp(s.offset, 0.0, 1.0)), colorOf(s.color)});
        }
        std::stable_sort(stops.begin(), stops.end(),
                         [](const auto& a, const auto& b) { return a.position < b.position; });
        solid = paint.stops.back().color;
        for (const GradientStop& s : paint.stops) {
            if (s.offset >= 1.0) {
                solid = s.color;
            }
        }
    }
    bool degenerate = paint.start.x == paint.end.x && paint.start.y == paint.end.y;
    if (stops.size() >= 2 && !degenerate) {
        ComPtr<ID2D1GradientStopCollection> collection;
        ComPtr<ID2D1LinearGradientBrush> linear;
        if (SUCCEEDED(target->CreateGradientStopCollection(
                stops.data(), static_cast<UINT32>(stops.size()), D2D1_GAMMA_2_2,
                D2D1_EXTEND_MODE_CLAMP, collection.put())) &&
            SUCCEEDED(target->CreateLinearGradientBrush(
                D2D1::LinearGradientBrushProperties(pointOf(paint.start.x, paint.start.y),
                                                    pointOf(paint.end.x, paint.end.y)),
                collection.get(), linear.put()))) {
            brush_ = ComPtr<ID2D1Brush>::retain(linear.get());
            return brush_.get();
        }
    }
    if (stops.size() == 1) {
        solid = paint.stops.front().color;
    }
    ComPtr<ID2D1SolidColorBrush> brush;
    if (FAILED(target->CreateSolidColorBrush(colorOf(solid), brush.put()))) {
        return nullptr;
    }
    brush_ = ComPtr<ID2D1Brush>::retain(brush.get());
    return brush_.get();
}

// ---- 2. The surface stack ----------------------------------------------------------------

D2dCanvas::D2dCanvas(D2dFrameBuffer& owner) : owner_(owner) {
    Surface frame;
    frame.kind = Kind::Frame;
    frame.bounds = {0, 0, owner.frame_.width, owner.frame_.height};
    bool fresh = !owner.surface_.target;
    if (fresh) {
        owner.surface_ = makeWicTarget({frame.bounds.width(), frame.bounds.height()});
        owner.targetCurrent_ = false;
        owner.painted_.assign(owner.pixels_.size(), 0);
    }
    if (owner.surface_.target) {
        frame.target = owner.surface_.target;
        frame.bitmap = owner.surface_.bitmap;
        frame.domain = frame.target.get();
        frame.target->BeginDraw();
        frame.target->SetTransform(D2D1::Matrix3x2F::Identity());
        if (fresh) {
            frame.target->Clear(D2D1::ColorF(0, 0, 0, 0));
        }
    }
    surfaces_.push_back(std::move(frame));
    if (!owner.targetCurrent_ && top().target) {
        // Someone wrote the frame's bits: bring the rows that differ from what the
        // target holds over to it.
        const auto w = static_cast<std::size_t>(owner.frame_.width);
        int first = -1;
        int last = -1;
        for (int y = 0; y < owner.frame_.height; ++y) {
            if (std::memcmp(owner.pixels_.data() + y * w, owner.painted_.data() + y * w, w * 4) !=
                0) {
                first = first < 0 ? y : first;
                last = y;
            }
        }
        if (first >= 0) {
            writeSurface(top(), owner.pixels_.data() + first * w, static_cast<int>(w * 4),
                         {0, first, owner.frame_.width, last + 1});
        }
        owner.targetCurrent_ = true;
    }
}

D2dCanvas::~D2dCanvas() {
    while (surfaces_.size() > 1) {
        if (top().kind == Kind::Group) {
            // A group never ended is dropped, as its opacity was never given.
            popClips(top(), 0);
            if (top().target) {
                top().target->EndDraw();
            }
            surfaces_.pop_back();
        } else {
            closeTop(255);
        }
    }
    Surface& frame = top();
    if (!frame.target) {
        return;
    }
    popClips(frame, 0);
    Frame& f = owner_.frame_;
    if (FAILED(frame.target->EndDraw()) ||
        !copyFromBitmap(frame.bitmap.get(), frame.bounds, f.bits, f.stride)) {
        // The target is lost; the next canvas starts a new one from the bits.
        owner_.surface_ = {};
        owner_.targetCurrent_ = false;
        return;
    }
    owner_.painted_ = owner_.pixels_;
}

Rect D2dCanvas::clipExtent() const {
    Rect extent = top().bounds;
    for (const Rect& c : top().clips) {
        extent = extent.intersected(c);
    }
    return extent;
}

bool D2dCanvas::shapeClipped() const {
    return std::any_of(surfaces_.begin(), surfaces_.end(),
                       [](const Surface& s) { return s.kind == Kind::Shape; });
}

void D2dCanvas::pushClip(Surface& s, const Rect& rect) {
    Rect r = normalized(rect);
    if (s.target) {
        s.target->PushAxisAlignedClip(rectOf(r), D2D1_ANTIALIAS_MODE_ALIASED);
    }
    s.clips.push_back(r);
}

void D2dCanvas::popClips(Surface& s, std::size_t keep) {
    while (s.clips.size() > keep) {
        if (s.target) {
            s.target->PopAxisAlignedClip();
        }
        s.clips.pop_back();
    }
}

void D2dCanvas::closeTop(std::uint8_t opacity) {
    Surface s = std::move(top());
    surfaces_.pop_back();
    popClips(s, 0);
    if (!s.target) {
        return;
    }
    Surface& below = top();
    if (s.kind == Kind::Shape) {
        ComPtr<ID2D1Bitmap> bitmap;
        ComPtr<ID2D1BitmapBrush> brush;
        if (FAILED(s.layer->EndDraw()) || FAILED(s.layer->GetBitmap(bitmap.put())) ||
            !below.target) {
            return;
        }
        D2D1_BRUSH_PROPERTIES placed = D2D1::BrushProperties(
            1.0f, D2D1::Matrix3x2F::Translation(float(s.bounds.left), float(s.bounds.top)));
        if (FAILED(below.target->CreateBitmapBrush(
                bitmap.get(),
                D2D1::BitmapBrushProperties(D2D1_EXTEND_MODE_CLAMP, D2D1_EXTEND_MODE_CLAMP,
                                            D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR),
                placed, brush.put()))) {
            return;
        }
        below.target->PushAxisAlignedClip(rectOf(s.bounds), D2D1_ANTIALIAS_MODE_ALIASED);
        below.target->FillGeometry(s.shape.get(), brush.get());
        below.target->PopAxisAlignedClip();
        return;
    }
    // A group: its pixels laid over the surface below with the opacity.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(s.bounds.width()) *
                                      static_cast<std::size_t>(s.bounds.height()));
    Rect whole{0, 0, s.bounds.width(), s.bounds.height()};
    if (FAILED(s.target->EndDraw()) || opacity == 0 || !below.target ||
        !copyFromBitmap(s.bitmap.get(), whole, reinterpret_cast<std::uint8_t*>(pixels.data()),
                        s.bounds.width() * 4)) {
        return;
    }
    D2dImage image({s.bounds.width(), s.bounds.height()}, std::move(pixels));
    drawPixels(below.target.get(), image, s.bounds, opacity / 255.0f, nullptr);
}

void D2dCanvas::save() {
    saved_.push_back({antialias_, surfaces_.size(), top().clips.size(), false});
}

void D2dCanvas::restoreTo(const Saved& saved) {
    while (surfaces_.size() > saved.surfaces && top().kind == Kind::Shape) {
        closeTop(255);
    }
    if (surfaces_.size() == saved.surfaces) {
        popClips(top(), saved.clips);
    }
    antialias_ = saved.antialias;
}

void D2dCanvas::restore() {
    // A restore without its save, or one that would end a group, does nothing.
    if (saved_.empty() || saved_.back().group) {
        return;
    }
    restoreTo(saved_.back());
    saved_.pop_back();
}

void D2dCanvas::clipRect(const Rect& rect) {
    pushClip(top(), rect);
}

void D2dCanvas::clipPath(const Path& path) {
    if (std::optional<RectF> only = onlyRect(path)) {
        if (std::optional<Rect> pixels = pixelRect(*only)) {
            clipRect(*pixels);
            return;
        }
    }
    Surface shape;
    shape.kind = Kind::Shape;
    shape.domain = top().domain;
    ComPtr<ID2D1PathGeometry> geometry = geometryOf(path, FillRule::NonZero);
    Rect extent = clipExtent();
    D2D1_RECT_F b{};
    if (geometry && top().target && SUCCEEDED(geometry->GetBounds(nullptr, &b))) {
        Rect around{static_cast<int>(std::floor(std::max(b.left, -1e9f))),
                    static_cast<int>(std::floor(std::max(b.top, -1e9f))),
                    static_cast<int>(std::ceil(std::min(b.right, 1e9f))),
                    static_cast<int>(std::ceil(std::min(b.bottom, 1e9f)))};
        shape.bounds = normalized(extent.intersected(around));
    } else {
        shape.bounds = normalized({extent.left, extent.top, extent.left, extent.top});
    }
    if (!shape.bounds.empty() &&
        SUCCEEDED(top().target->CreateCompatibleRenderTarget(
            D2D1::SizeF(float(shape.bounds.width()), float(shape.bounds.height())),
            shape.layer.put()))) {
        shape.target = ComPtr<ID2D1RenderTarget>::retain(shape.layer.get());
        shape.shape = ComPtr<ID2D1Geometry>::retain(geometry.get());
        shape.target->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE);
        shape.target->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
        shape.target->BeginDraw();
        shape.target->Clear(D2D1::ColorF(0, 0, 0, 0));
        shape.target->SetTransform(
            D2D1::Matrix3x2F::Translation(float(-shape.bounds.left), float(-shape.bounds.top)));
    }
    surfaces_.push_back(std::move(shape));
}

void D2dCanvas::beginGroup() {
    saved_.push_back({antialias_, surfaces_.size(), top().clips.size(), true});
    Surface group;
    group.kind = Kind::Group;
    group.bounds = normalized(clipExtent());
    if (!group.bounds.empty() && top().target) {
        WicTarget t = makeWicTarget({group.bounds.width(), group.bounds.height()});
        if (t.target) {
            group.target = t.target;
            group.bitmap = t.bitmap;
            group.domain = group.target.get();
            group.target->BeginDraw();
            group.target->Clear(D2D1::ColorF(0, 0, 0, 0));
            group.target->SetTransform(
                D2D1::Matrix3x2F::Translation(float(-group.bounds.left), float(-group.bounds.top)));
        }
    }
    surfaces_.push_back(std::move(group));
}

void D2dCanvas::endGroup(std::uint8_t opacity) {
    auto group =
        std::find_if(saved_.rbegin(), saved_.rend(), [](const Saved& s) { return s.group; });
    if (group == saved_.rend()) {
        return;
    }
    Saved saved = *group;
    saved_.erase(std::prev(group.base()), saved_.end());
    while (surfaces_.size() > saved.surfaces + 1) {
        closeTop(255);
    }
    closeTop(opacity);
    popClips(top(), saved.clips);
    antialias_ = saved.antialias;
}

// ---- 3. Drawing ---------------------------------------------------------------------------

void D2dCanvas::clear() {
    // FIXME: inside a clip by a path this clears what was drawn since the clip only,
    // not the pixels below it.
    if (top().target) {
        top().target->Clear(D2D1::ColorF(0, 0, 0, 0));
    }
}

void D2dCanvas::setAntialias(Antialias antialias) {
    // Both settings smooth edges; Direct2D has one per-primitive antialiasing.
    antialias_ = antialias;
}

void D2dCanvas::fill(const Path& path, const Paint& paint, FillRule rule) {
    ID2D1RenderTarget* target = top().target.get();
    if (!target || paint.invisible()) {
        return;
    }
    ID2D1Brush* brush = brushFor(paint);
    if (!brush) {
        return;
    }
    if (std::optional<RectF> r = onlyRect(path)) {
        target->FillRectangle(D2D1::RectF(float(std::min(r->x, r->x + r->width)),
                                          float(std::min(r->y, r->y + r->height)),
                                          float(std::max(r->x, r->x + r->width)),
                                          float(std::max(r->y, r->y + r->height))),
                              brush);
        return;
    }
    if (ComPtr<ID2D1PathGeometry> geometry = geometryOf(path, rule)) {
        target->FillGeometry(geometry.get(), brush);
    }
}

void D2dCanvas::stroke(const Path& path, const Paint& paint, const StrokeStyle& style) {
    ID2D1RenderTarget* target = top().target.get();
    if (!target || paint.invisible() || !(style.width > 0.0) || !std::isfinite(style.width)) {
        return;
    }
    // Dash lengths go to Direct2D in line widths. A pattern of odd length repeats
    // twice over, on and off swapping; one without any length draws nothing.
    std::vector<float> dashes;
    double total = 0;
    for (double d : style.dashes) {
        if (!(d >= 0.0) || !std::isfinite(d)) {
            return;
        }
        dashes.push_back(static_cast<float>(d / style.width));
        total += d;
    }
    if (!dashes.empty() && !(total > 0.0)) {
        return;
    }
    if (dashes.size() % 2 == 1) {
        std::vector<float> twice = dashes;
        twice.insert(twice.end(), dashes.begin(), dashes.end());
        dashes = std::move(twice);
    }
    ComPtr<ID2D1StrokeStyle> strokeStyle;
    D2D1_STROKE_STYLE_PROPERTIES props =
        D2D1::StrokeStyleProperties(D2D1_CAP_STYLE_FLAT, D2D1_CAP_STYLE_FLAT, D2D1_CAP_STYLE_FLAT,
                                    D2D1_LINE_JOIN_MITER_OR_BEVEL, 10.0f,
                                    dashes.empty() ? D2D1_DASH_STYLE_SOLID : D2D1_DASH_STYLE_CUSTOM,
                                    static_cast<float>(style.dashOffset / style.width));
    if (FAILED(factories().d2d->CreateStrokeStyle(props, dashes.empty() ? nullptr : dashes.data(),
                                                  static_cast<UINT32>(dashes.size()),
                                                  strokeStyle.put()))) {
        return;
    }
    ID2D1Brush* brush = brushFor(paint);
    ComPtr<ID2D1PathGeometry> geometry = geometryOf(path, FillRule::NonZero);
    if (brush && geometry) {
        target->DrawGeometry(geometry.get(), brush, static_cast<float>(style.width),
                             strokeStyle.get());
    }
}

void D2dCanvas::drawPixels(ID2D1RenderTarget* target, const D2dImage& image, const Rect& dest,
                           float opacity, ID2D1RenderTarget* domain) {
    ComPtr<ID2D1Bitmap> own;
    ID2D1Bitmap* bitmap = domain ? image.bitmapFor(domain) : nullptr;
    if (!bitmap) {
        Size size = image.size();
        D2D1_BITMAP_PROPERTIES props = D2D1::BitmapProperties(
            D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED));
        if (FAILED(target->CreateBitmap(D2D1::SizeU(UINT32(size.width), UINT32(size.height)),
                                        image.pixels().data(), UINT32(size.width) * 4, props,
                                        own.put()))) {
            return;
        }
        bitmap = own.get();
    }
    target->DrawBitmap(bitmap, rectOf(dest), opacity,
                       D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR, nullptr);
}

void D2dCanvas::drawImage(const Image& image, const RectF& source, const Rect& dest) {
    const auto& d2dImage = static_cast<const D2dImage&>(image);
    ID2D1RenderTarget* target = top().target.get();
    Size whole = d2dImage.size();
    if (!target || dest.empty() || !(source.width > 0.0) || !(source.height > 0.0) ||
        !finite({source.x, source.y}) || !finite({source.width, source.height}) ||
        whole.width <= 0 || whole.height <= 0) {
        return;
    }
    // Drawn pixel for pixel; any other size is resampled here first, so that the
    // filtering is the same wherever the image is drawn.
    Size size{dest.width(), dest.height()};
    bool asIs = source.x == 0.0 && source.y == 0.0 && source.width == whole.width &&
                source.height == whole.height && size == whole;
    const D2dImage* shown = asIs ? &d2dImage : d2dImage.scaledPart(source, size);
    drawPixels(target, *shown, dest, 1.0f, top().domain);
}

void D2dCanvas::drawText(const TextBlock& text, const Rect& box) {
    if (!top().target || box.empty()) {
        return;
    }
    save();
    clipRect(box);
    direct2d::drawText(top().target.get(), text, box);
    restore();
}

// ---- 4. Pixel access ------------------------------------------------------------------------

std::optional<Rect> D2dCanvas::clipBounds() const {
    if (shapeClipped()) {
        return std::nullopt;
    }
    Rect extent = clipExtent();
    return extent.empty() ? Rect{} : extent;
}

D2dCanvas::Surface* D2dCanvas::pixelSurface(const Rect& rect) {
    Surface& s = top();
    if (rect.empty() || s.kind == Kind::Shape || !s.target || !s.bitmap ||
        !s.bounds.containsRect(rect)) {
        return nullptr;
    }
    return &s;
}

bool D2dCanvas::readSurface(Surface& s, const Rect& rect, std::uint32_t* out, int stride) {
    // The bitmap holds the pixels once drawing ends; it begins again at once, with the
    // clips it had.
    std::vector<Rect> clips = s.clips;
    popClips(s, 0);
    bool ok = SUCCEEDED(s.target->EndDraw());
    Rect part{rect.left - s.bounds.left, rect.top - s.bounds.top, rect.right - s.bounds.left,
              rect.bottom - s.bounds.top};
    ok = ok && copyFromBitmap(s.bitmap.get(), part, reinterpret_cast<std::uint8_t*>(out), stride);
    s.target->BeginDraw();
    for (const Rect& c : clips) {
        pushClip(s, c);
    }
    return ok;
}

void D2dCanvas::writeSurface(Surface& s, const std::uint32_t* pixels, int stride,
                             const Rect& rect) {
    // Cleared, then drawn over pixel for pixel: the pixels are copied, not blended.
    std::vector<Rect> clips = s.clips;
    popClips(s, 0);
    ComPtr<ID2D1Bitmap> bitmap;
    D2D1_BITMAP_PROPERTIES props = D2D1::BitmapProperties(
        D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED));
    if (SUCCEEDED(s.target->CreateBitmap(D2D1::SizeU(UINT32(rect.width()), UINT32(rect.height())),
                                         pixels, UINT32(stride), props, bitmap.put()))) {
        s.target->PushAxisAlignedClip(rectOf(rect), D2D1_ANTIALIAS_MODE_ALIASED);
        s.target->Clear(D2D1::ColorF(0, 0, 0, 0));
        s.target->DrawBitmap(bitmap.get(), rectOf(rect), 1.0f,
                             D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR, nullptr);
        s.target->PopAxisAlignedClip();
    }
    for (const Rect& c : clips) {
        pushClip(s, c);
    }
}

bool D2dCanvas::readPixels(const Rect& rect, PixelBlock& out) {
    Surface* s = pixelSurface(rect);
    if (!s) {
        return false;
    }
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(rect.width()) *
                                      static_cast<std::size_t>(rect.height()));
    if (!readSurface(*s, rect, pixels.data(), rect.width() * 4)) {
        return false;
    }
    out.rect = rect;
    out.pixels = std::move(pixels);
    return true;
}

namespace {

// Whether `block` holds a whole rectangle of pixels that includes `rect`.
bool covers(const PixelBlock& block, const Rect& rect) {
    const Rect& from = block.rect;
    return !from.empty() && from.containsRect(rect) &&
           block.pixels.size() ==
               static_cast<std::size_t>(from.width()) * static_cast<std::size_t>(from.height());
}

// The block's pixel (x, y), window coordinates inside its rectangle.
const std::uint32_t* blockRow(const PixelBlock& block, int x, int y) {
    return block.pixels.data() +
           static_cast<std::size_t>(y - block.rect.top) *
               static_cast<std::size_t>(block.rect.width()) +
           static_cast<std::size_t>(x - block.rect.left);
}

}  // namespace

bool D2dCanvas::writePixels(const PixelBlock& block, const Rect& rect) {
    Surface* s = covers(block, rect) ? pixelSurface(rect) : nullptr;
    if (!s) {
        return false;
    }
    writeSurface(*s, blockRow(block, rect.left, rect.top), block.rect.width() * 4, rect);
    return true;
}

bool D2dCanvas::replacePixels(const PixelBlock& expected, const PixelBlock& replacement,
                              const Rect& rect) {
    Surface* s = covers(expected, rect) && covers(replacement, rect) ? pixelSurface(rect) : nullptr;
    if (!s) {
        return false;
    }
    const auto width = static_cast<std::size_t>(rect.width());
    std::vector<std::uint32_t> now(width * static_cast<std::size_t>(rect.height()));
    if (!readSurface(*s, rect, now.data(), rect.width() * 4)) {
        return false;
    }
    for (int y = rect.top; y < rect.bottom; ++y) {
        if (std::memcmp(blockRow(expected, rect.left, y),
                        now.data() + static_cast<std::size_t>(y - rect.top) * width,
                        width * 4) != 0) {
            return false;
        }
    }
    writeSurface(*s, blockRow(replacement, rect.left, rect.top), replacement.rect.width() * 4,
                 rect);
    return true;
}

}  // namespace kit::direct2d
