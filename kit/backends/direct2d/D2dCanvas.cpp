// The Direct2D canvas. Sections: 1. paths and paints, 2. the surface stack (frame,
// groups) and clips, 3. drawing, 4. pixel access.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "D2dBackend.h"

namespace kit::direct2d {

// ---- 1. Paths and paints ----------------------------------------------------------------

namespace {

// Narrows to float, the coordinate type Direct2D takes; values beyond float range lose precision.
D2D1_POINT_2F pointOf(double x, double y) {
    return D2D1::Point2F(static_cast<float>(x), static_cast<float>(y));
}

D2D1_RECT_F rectOf(const Rect& r) {
    return D2D1::RectF(float(r.left), float(r.top), float(r.right), float(r.bottom));
}

// Scales each 0-255 channel to 0-1 and leaves the colour unpremultiplied, as Direct2D brush
// colours are given.
D2D1_COLOR_F colorOf(Color c) {
    return D2D1::ColorF(redOf(c) / 255.0f, greenOf(c) / 255.0f, blueOf(c) / 255.0f,
                        alphaOf(c) / 255.0f);
}

// The one rectangle `path` is, if it is nothing else.
std::optional<RectF> onlyRect(const Path& path) {
    // Stays empty for a path with no rectangle at all, so such a path also yields nullopt.
    std::optional<RectF> rect;
    for (const Path::Element& e : path.elements()) {
        // Figure breaks carry no geometry and are skipped, so a rectangle preceded by them still
        // counts.
        if (e.verb == Path::Verb::NewFigure) {
            continue;
        }
        // A second rectangle, or any other verb, means the path is more than one rectangle.
        if (e.verb != Path::Verb::Rect || rect) {
            return std::nullopt;
        }
        // `e.b` is taken as width and height, which is how pixelRect reads a RectF.
        rect = RectF{e.a.x, e.a.y, e.b.x, e.b.y};
    }
    return rect;
}

std::optional<int> wholePixel(double v) {
    // The negated test also rejects NaN and infinities, and the 1e9 bound keeps the int cast in
    // range; 3.0 gives 3, while 3.5 gives nullopt.
    if (!(std::fabs(v) < 1e9) || v != std::floor(v)) {
        return std::nullopt;
    }
    return static_cast<int>(v);
}

// `r` as whole pixels when its edges lie on them (a negative size flips it).
std::optional<Rect> pixelRect(const RectF& r) {
    // The min/max pairs flip negative sizes: x = 10 with width -4 gives columns 6 to 10.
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
    // A collapsed rectangle keeps a zero size at (left, top), so clips and intersections made from
    // it stay empty.
    return r.empty() ? Rect{r.left, r.top, r.left, r.top} : r;
}

}  // namespace

// The brush lives in `brush_` and is replaced on every call, so a returned pointer is only good
// until the next call.
ID2D1Brush* D2dCanvas::brushFor(const Paint& paint) {
    ID2D1RenderTarget* target = top().target.get();
    brush_.reset();
    Color solid = paint.color;
    std::vector<D2D1_GRADIENT_STOP> stops;
    if (paint.isGradient()) {
        for (const GradientStop& s : paint.stops) {
            // Offsets are clamped to 0-1 before sorting, and the stable sort keeps stops with
            // equal offsets in their given order.
            stops.push_back({static_cast<float>(std::clamp(s.offset, 0.0, 1.0)), colorOf(s.color)});
        }
        std::stable_sort(stops.begin(), stops.end(),
                         [](const auto& a, const auto& b) { return a.position < b.position; });
        // The fallback colour is the last stop, overridden by the last stop in given order whose
        // offset reaches 1; it is used when the gradient has no length or cannot be built.
        solid = paint.stops.back().color;
        for (const GradientStop& s : paint.stops) {
            if (s.offset >= 1.0) {
                solid = s.color;
            }
        }
    }
    // A gradient whose start and end coincide has no direction to run along, so it falls through
    // to the solid brush.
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
            // `retain` stores the brush as the base interface in `brush_`, so it outlives the
            // local `linear`.
            brush_ = ComPtr<ID2D1Brush>::retain(linear.get());
            return brush_.get();
        }
    }
    // A single stop paints its own colour rather than the fallback.
    if (stops.size() == 1) {
        solid = paint.stops.front().color;
    }
    ComPtr<ID2D1SolidColorBrush> brush;
    // On failure nullptr is returned and callers draw nothing.
    if (FAILED(target->CreateSolidColorBrush(colorOf(solid), brush.put()))) {
        return nullptr;
    }
    brush_ = ComPtr<ID2D1Brush>::retain(brush.get());
    return brush_.get();
}

// ---- 2. The surface stack ----------------------------------------------------------------

D2dCanvas::D2dCanvas(D2dFrameBuffer& owner) : owner_(owner) {
    // The frame surface covers the whole frame from (0, 0); groups later use targets of this same
    // size and origin.
    Surface frame;
    frame.kind = Kind::Frame;
    frame.bounds = {0, 0, owner.frame_.width, owner.frame_.height};
    // With no layer yet, a new target is built, and `painted_` is zeroed, which matches the
    // transparent clear below, so the diff sends only non-zero pixels.
    bool fresh = !owner.layer_;
    if (fresh) {
        owner.surface_ = makeWicTarget({frame.bounds.width(), frame.bounds.height()});
        owner.layer_ = owner.makeLayer();
        owner.targetCurrent_ = false;
        owner.painted_.assign(owner.pixels_.size(), 0);
    }
    if (owner.layer_) {
        frame.layer = owner.layer_;
        frame.target = ComPtr<ID2D1RenderTarget>::retain(owner.layer_.get());
        // Drawing stays open for the canvas's whole life; the destructor ends it.
        frame.target->BeginDraw();
        frame.target->SetTransform(D2D1::Matrix3x2F::Identity());
        if (fresh) {
            // Only a new target is cleared; a reused one keeps what earlier canvases painted
            // there.
            frame.target->Clear(D2D1::ColorF(0, 0, 0, 0));
        }
    }
    surfaces_.push_back(std::move(frame));
    // When the frame's bits were written outside a canvas, the rows that differ from `painted_`
    // are copied into the target before any drawing.
    if (!owner.targetCurrent_ && top().target) {
        // Someone wrote the frame's bits: bring what differs from what the target holds
        // over to it, each run of changed rows as the columns changed in it.
        const int width = owner.frame_.width;
        const auto w = static_cast<std::size_t>(width);
        const std::uint32_t* now = owner.pixels_.data();
        const std::uint32_t* was = owner.painted_.data();
        Rect band;
        // Writes the accumulated band as one block; its first pixel is at (band.left, band.top) in
        // the frame's rows of `width` pixels.
        auto flush = [&] {
            if (!band.empty()) {
                writeSurface(top(), now + static_cast<std::size_t>(band.top) * w + band.left,
                             width * 4, band);
            }
            band = {};
        };
        for (int y = 0; y < owner.frame_.height; ++y) {
            const std::uint32_t* a = now + static_cast<std::size_t>(y) * w;
            const std::uint32_t* b = was + static_cast<std::size_t>(y) * w;
            int left = 0;
            // Finds the first changed column; a row with no change ends the current band.
            while (left < width && a[left] == b[left]) {
                ++left;
            }
            if (left == width) {
                flush();
                continue;
            }
            int right = width;
            // This cannot run past `left`, since a[left] differs from b[left].
            while (a[right - 1] == b[right - 1]) {
                --right;
            }
            // Consecutive changed rows merge into one band spanning the union of their columns:
            // changes in columns 2-5 on row 3 and 4-9 on row 4 give {2, 3, 10, 5}, written once.
            band = band.empty() ? Rect{left, y, right, y + 1}
                                : Rect{std::min(band.left, left), band.top,
                                       std::max(band.right, right), y + 1};
        }
        flush();
        // Marks the target as matching the bits, so later canvases skip the diff.
        owner.targetCurrent_ = true;
    }
}

D2dCanvas::~D2dCanvas() {
    while (surfaces_.size() > 1) {
        // A group never ended is dropped, as its opacity was never given.
        popClips(top(), 0);
        if (top().target) {
            // An unended group's contents are never drawn onto the surface below.
            top().target->EndDraw();
        }
        surfaces_.pop_back();
    }
    Surface& frame = top();
    if (!frame.target) {
        return;
    }
    popClips(frame, 0);
    Frame& f = owner_.frame_;
    // The frame's pixels are read back into `f.bits` at its stride once drawing ends.
    if (FAILED(frame.target->EndDraw()) ||
        !owner_.readLayer(frame.layer.get(), frame.bounds, f.bits, f.stride)) {
        // The target is lost; the next canvas starts a new one from the bits.
        owner_.layer_.reset();
        owner_.groupLayers_.clear();
        owner_.surface_ = {};
        owner_.targetCurrent_ = false;
        return;
    }
    // Records what the target now holds, so the next canvas's diff finds only later outside
    // changes.
    owner_.painted_ = owner_.pixels_;
}

Rect D2dCanvas::clipExtent() const {
    // The surface's bounds cut down by every rectangle clip on it; path clips add their mask
    // bounds as a rectangle clip too.
    Rect extent = top().bounds;
    for (const Rect& c : top().clips) {
        extent = extent.intersected(c);
    }
    return extent;
}

void D2dCanvas::pushClip(Surface& s, const Rect& rect) {
    Rect r = normalized(rect);
    if (s.target) {
        // `clips` mirrors the target's clip stack, so readSurface and writeSurface can unwind and
        // rebuild it; it is kept even without a target so clipExtent still reflects it.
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

void D2dCanvas::closeGroup(std::uint8_t opacity) {
    // Moved out and popped first, so top() below refers to the surface the group is drawn onto.
    Surface s = std::move(top());
    surfaces_.pop_back();
    popClips(s, 0);
    if (!s.target) {
        return;
    }
    Surface& below = top();
    ComPtr<ID2D1Bitmap> bitmap;
    // A group with opacity 0, a failed EndDraw or nothing below to draw on is discarded.
    if (FAILED(s.target->EndDraw()) || opacity == 0 || !below.target ||
        FAILED(s.layer->GetBitmap(bitmap.put()))) {
        return;
    }
    // Group targets share the frame's origin, so the group's bounds serve as both source and
    // destination rectangle.
    below.target->DrawBitmap(bitmap.get(), rectOf(s.bounds), opacity / 255.0f,
                             D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR, rectOf(s.bounds));
}

void D2dCanvas::save() {
    // A plain save: antialias setting, surface depth, clip count on the top surface and mask
    // count, flagged as not a group.
    saved_.push_back({antialias_, surfaces_.size(), top().clips.size(), masks_.size(), false});
}

void D2dCanvas::restoreTo(const Saved& saved) {
    // Clips are only popped when the surface stack is at the saved depth, since the saved count
    // belongs to that surface.
    if (surfaces_.size() == saved.surfaces) {
        popClips(top(), saved.clips);
    }
    if (masks_.size() > saved.masks) {
        masks_.resize(saved.masks);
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
    // A clip by a single rectangle on whole pixels needs no mask, just an axis-aligned clip.
    if (std::optional<RectF> only = onlyRect(path)) {
        if (std::optional<Rect> pixels = pixelRect(*only)) {
            clipRect(*pixels);
            return;
        }
    }
    // The coverage of the path, times the clip by paths before it, over the part the
    // clips leave; the target itself is clipped to that part's bounds.
    std::vector<Polyline> lines = flatten(path);
    Mask m;
    // The mask covers only where the path and every earlier clip overlap; everything outside it is
    // clipped away.
    m.bounds = normalized(clipExtent().intersected(boundsOf(lines)));
    if (const Mask* outer = mask()) {
        m.bounds = normalized(m.bounds.intersected(outer->bounds));
    }
    if (!m.bounds.empty()) {
        // Coverage values are 0-1 per pixel of `m.bounds`, in rows, with the nonzero rule whatever
        // the path's own fill.
        m.coverage = coverage(lines, FillRule::NonZero, m.bounds);
        if (const Mask* outer = mask()) {
            std::size_t i = 0;
            for (int y = m.bounds.top; y < m.bounds.bottom; ++y) {
                for (int x = m.bounds.left; x < m.bounds.right; ++x, ++i) {
                    // Multiplying by the enclosing mask makes nested path clips compound: 0.5
                    // inside 0.5 leaves 0.25.
                    m.coverage[i] *= outer->at(x, y);
                }
            }
        }
    }
    // Pushed even when empty, so a clip that leaves nothing clips everything, and restore's counts
    // stay in step.
    pushClip(top(), m.bounds);
    masks_.push_back(std::move(m));
}

void D2dCanvas::beginGroup() {
    // The save flagged as a group marks where endGroup will unwind to.
    saved_.push_back({antialias_, surfaces_.size(), top().clips.size(), masks_.size(), true});
    Surface group;
    group.kind = Kind::Group;
    // The group only needs the area the clips leave; everything it draws lands there.
    group.bounds = normalized(clipExtent());
    // Each level of nesting has a target of the frame's size, kept by the frame buffer:
    // a new target costs far more than clearing the part of one that is used.
    std::size_t depth = static_cast<std::size_t>(
        std::count_if(surfaces_.begin(), surfaces_.end(),
                      [](const Surface& s) { return s.kind == Kind::Group; }));
    // With empty bounds or no target below, the group surface has no target, and every drawing
    // call inside it returns early.
    if (!group.bounds.empty() && top().target) {
        // `depth` counts the groups already open, so each nesting level uses its own frame buffer
        // target.
        ID2D1BitmapRenderTarget* layer = owner_.groupLayer(depth);
        if (layer) {
            group.layer = ComPtr<ID2D1BitmapRenderTarget>::retain(layer);
            group.target = ComPtr<ID2D1RenderTarget>::retain(layer);
            group.target->BeginDraw();
            group.target->SetTransform(D2D1::Matrix3x2F::Identity());
            // The clip is pushed before Clear, so only the group's bounds are cleared on the
            // reused target.
            pushClip(group, group.bounds);
            group.target->Clear(D2D1::ColorF(0, 0, 0, 0));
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
    // The group's save and every save after it are dropped together.
    saved_.erase(std::prev(group.base()), saved_.end());
    while (surfaces_.size() > saved.surfaces + 1) {
        // Nested groups still open are composited at full opacity before this one.
        closeGroup(255);  // groups begun inside and never ended
    }
    closeGroup(opacity);
    // Runs once the group's surface is gone, so the clips and masks go back to their state before
    // beginGroup.
    restoreTo(saved);
}

// ---- 3. Drawing ---------------------------------------------------------------------------

void D2dCanvas::clear() {
    Surface& s = top();
    if (!s.target) {
        return;
    }
    const Mask* m = mask();
    if (!m) {
        // Direct2D's Clear honours the pushed axis-aligned clips, so only the clip extent is
        // cleared.
        s.target->Clear(D2D1::ColorF(0, 0, 0, 0));
        return;
    }
    // Inside a clip by a path each pixel keeps the part the clip does not cover.
    Rect area = clipExtent().intersected(m->bounds);
    if (area.empty()) {
        return;
    }
    const auto width = static_cast<std::size_t>(area.width());
    std::vector<std::uint32_t> pixels(width * static_cast<std::size_t>(area.height()));
    if (!readSurface(s, area, pixels.data(), area.width() * 4)) {
        return;
    }
    std::size_t i = 0;
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x, ++i) {
            // Every premultiplied channel is scaled by the uncovered fraction: coverage 0.25 turns
            // a channel of 200 into 150.
            float keep = 1.0f - m->at(x, y);
            std::uint32_t p = pixels[i];
            std::uint32_t out = 0;
            for (int k = 0; k < 32; k += 8) {
                out |= static_cast<std::uint32_t>(std::lround(((p >> k) & 0xFF) * keep)) << k;
            }
            pixels[i] = out;
        }
    }
    // Written back by copying, so the reduced alpha replaces the old value rather than blending
    // over it.
    writeSurface(s, pixels.data(), area.width() * 4, area);
}

void D2dCanvas::setAntialias(Antialias antialias) {
    // Both settings smooth edges with exact coverage.
    antialias_ = antialias;
}

namespace {

// The colour of `paint` at the centre of pixel (x, y), not premultiplied, channels 0-1.
struct Shade {
    // Sorted and clamped as brushFor does, so gradient lookups can scan forward from the start.
    std::vector<GradientStop> stops;  // sorted by offset, clamped to 0-1
    PointF start;
    // With this scale, t = (p - start)·d is the fraction along start-to-end: start (0, 0), end
    // (10, 0) gives d = (0.1, 0), and a pixel at x = 4 (centre 4.5) gets t = 0.45.
    PointF d;  // end - start, over its squared length
    // Stays true for plain colours, single stops and gradients without length; only a usable
    // gradient clears it.
    bool solid = true;
    float color[4] = {0, 0, 0, 0};

    explicit Shade(const Paint& paint) {
        auto set = [](float* c, Color v) {
            c[0] = redOf(v) / 255.0f;
            c[1] = greenOf(v) / 255.0f;
            c[2] = blueOf(v) / 255.0f;
            c[3] = alphaOf(v) / 255.0f;
        };
        if (!paint.isGradient()) {
            set(color, paint.color);
            return;
        }
        stops = paint.stops;
        for (GradientStop& s : stops) {
            s.offset = std::clamp(s.offset, 0.0, 1.0);
        }
        std::stable_sort(stops.begin(), stops.end(),
                         [](const auto& a, const auto& b) { return a.offset < b.offset; });
        double dx = paint.end.x - paint.start.x;
        double dy = paint.end.y - paint.start.y;
        double len2 = dx * dx + dy * dy;
        // The negated test also catches a NaN length.
        if (stops.size() == 1 || !(len2 > 0)) {
            // One stop, or no length to run along: the last stop's colour.
            set(color, stops.back().color);
            return;
        }
        solid = false;
        start = paint.start;
        d = {dx / len2, dy / len2};
    }

    // Premultiplied 0-255 channels (b, g, r, a) at (x, y) times `cover`.
    std::uint32_t at(int x, int y, float cover) const {
        float c[4] = {0, 0, 0, 0};
        if (solid) {
            std::copy(color, color + 4, c);
        } else {
            double t = (x + 0.5 - start.x) * d.x + (y + 0.5 - start.y) * d.y;
            t = std::clamp(t, 0.0, 1.0);
            std::size_t i = 1;
            // Finds the first stop at or past t, never index 0 nor past the last: with stops at 0,
            // 0.5 and 1 and t = 0.75, i ends at 2, between 0.5 and 1, and f = 0.5.
            while (i < stops.size() - 1 && stops[i].offset < t) {
                ++i;
            }
            const GradientStop& a = stops[i - 1];
            const GradientStop& b = stops[i];
            double span = b.offset - a.offset;
            float f =
                span > 0 ? static_cast<float>((t - a.offset) / span) : (t >= b.offset ? 1 : 0);
            f = std::clamp(f, 0.0f, 1.0f);
            Color ca = a.color, cb = b.color;
            c[0] = (redOf(ca) + (redOf(cb) - redOf(ca)) * f) / 255.0f;
            c[1] = (greenOf(ca) + (greenOf(cb) - greenOf(ca)) * f) / 255.0f;
            c[2] = (blueOf(ca) + (blueOf(cb) - blueOf(ca)) * f) / 255.0f;
            c[3] = (alphaOf(ca) + (alphaOf(cb) - alphaOf(ca)) * f) / 255.0f;
        }
        // Coverage scales alpha, and the colour channels are premultiplied by that alpha.
        float alpha = c[3] * cover;
        auto channel = [&](float v) {
            return static_cast<std::uint32_t>(std::lround(std::clamp(v * alpha, 0.0f, 1.0f) * 255));
        };
        std::uint32_t a8 = static_cast<std::uint32_t>(std::lround(alpha * 255));
        // Capping each colour channel at alpha keeps the pixel valid premultiplied data after
        // rounding; packed as a, r, g, b from the top byte, which is B8G8R8A8 in memory.
        return (a8 << 24) | (std::min(channel(c[0]), a8) << 16) |
               (std::min(channel(c[1]), a8) << 8) | std::min(channel(c[2]), a8);
    }
};

}  // namespace

void D2dCanvas::fillCoverage(const std::vector<Polyline>& lines, const Paint& paint,
                             FillRule rule) {
    ID2D1RenderTarget* target = top().target.get();
    const Mask* m = mask();
    // Only pixels inside the clips, the lines' bounds and any mask's bounds are computed.
    Rect area = clipExtent().intersected(boundsOf(lines));
    if (m) {
        area = area.intersected(m->bounds);
    }
    if (!target || area.empty()) {
        return;
    }
    // A rectangle on whole pixels covers its pixels wholly: only the clip's coverage
    // remains to apply.
    std::optional<Rect> whole;
    // A single closed outline of four corners in order, with its edges axis-aligned, is tested for
    // lying on whole pixels.
    if (lines.size() == 1 && lines[0].points.size() == 4) {
        const std::vector<PointF>& p = lines[0].points;
        bool axisAligned =
            p[0].y == p[1].y && p[1].x == p[2].x && p[2].y == p[3].y && p[3].x == p[0].x;
        if (axisAligned) {
            // Corners 0 and 2 are opposite; pixelRect handles either winding.
            whole = pixelRect({p[0].x, p[0].y, p[2].x - p[0].x, p[2].y - p[0].y});
        }
    }
    std::vector<float> cover;
    if (!whole) {
        cover = coverage(lines, rule, area);
    }
    Shade shade(paint);
    // A solid paint's fully covered pixel is the same everywhere, so it is computed once.
    const std::uint32_t full = shade.solid ? shade.at(0, 0, 1.0f) : 0;
    // Pixels start as zero, transparent, so skipped pixels leave the target unchanged when the
    // block is drawn over it.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(area.width()) *
                                      static_cast<std::size_t>(area.height()));
    std::size_t i = 0;
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x, ++i) {
            float c = whole ? 1.0f : cover[i];
            if (m && c > 0) {
                c *= m->at(x, y);
            }
            if (c <= 0) {
                continue;
            }
            pixels[i] = (c >= 1.0f && shade.solid) ? full : shade.at(x, y, c);
        }
    }
    D2dImage image({area.width(), area.height()}, std::move(pixels));
    // `keep` is false: the block is used once, so no cached bitmap is kept.
    drawPixels(target, image, area, 1.0f, false);
}

void D2dCanvas::fill(const Path& path, const Paint& paint, FillRule rule) {
    ID2D1RenderTarget* target = top().target.get();
    // Nothing is drawn without a target or with an invisible paint.
    if (!target || paint.invisible()) {
        return;
    }
    // A rectangle on whole pixels outside any clip by a path needs no coverage.
    if (!mask()) {
        if (std::optional<RectF> r = onlyRect(path)) {
            if (std::optional<Rect> pixels = pixelRect(*r)) {
                if (ID2D1Brush* brush = brushFor(paint)) {
                    target->FillRectangle(rectOf(*pixels), brush);
                }
                // Returns even when no brush could be made: the rectangle is then not drawn at
                // all.
                return;
            }
        }
    }
    fillCoverage(flatten(path), paint, rule);
}

void D2dCanvas::stroke(const Path& path, const Paint& paint, const StrokeStyle& style) {
    // A width that is zero, negative, NaN or infinite draws nothing.
    if (!top().target || paint.invisible() || !(style.width > 0.0) || !std::isfinite(style.width)) {
        return;
    }
    // A pattern of odd length repeats twice over, on and off swapping; one without any
    // length draws nothing.
    std::vector<double> dashes = style.dashes;
    double total = 0;
    for (double d : dashes) {
        // Any negative, NaN or infinite dash cancels the whole stroke.
        if (!(d >= 0.0) || !std::isfinite(d)) {
            return;
        }
        total += d;
    }
    if (!dashes.empty() && !(total > 0.0)) {
        return;
    }
    if (dashes.size() % 2 == 1) {
        // Repeating an odd pattern keeps on and off alternating: [5] becomes [5, 5], and [2, 3, 4]
        // becomes [2, 3, 4, 2, 3, 4].
        dashes.insert(dashes.end(), style.dashes.begin(), style.dashes.end());
    }
    std::vector<Polyline> lines = flatten(path);
    if (!dashes.empty()) {
        // A non-finite offset is treated as 0.
        lines = dashed(lines, dashes, std::isfinite(style.dashOffset) ? style.dashOffset : 0.0);
    }
    // The stroke is filled as an outline with the nonzero rule, so overlapping parts are not
    // painted twice.
    fillCoverage(strokeOutline(lines, style.width), paint, FillRule::NonZero);
}

void D2dCanvas::drawPixels(ID2D1RenderTarget* target, const D2dImage& image, const Rect& dest,
                           float opacity, bool keep) {
    ComPtr<ID2D1Bitmap> own;
    // With `keep`, the image's own bitmap for this target is used; when none comes back, a
    // temporary one is made from the pixels.
    ID2D1Bitmap* bitmap = keep ? image.bitmapFor(target) : nullptr;
    if (!bitmap) {
        Size size = image.size();
        D2D1_BITMAP_PROPERTIES props = D2D1::BitmapProperties(
            D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED));
        // The pixels are premultiplied BGRA with rows of width * 4 bytes.
        if (FAILED(target->CreateBitmap(D2D1::SizeU(UINT32(size.width), UINT32(size.height)),
                                        image.pixels().data(), UINT32(size.width) * 4, props,
                                        own.put()))) {
            return;
        }
        bitmap = own.get();
    }
    // Drawn at one pixel per pixel with nearest-neighbour sampling, so the block is not filtered.
    target->DrawBitmap(bitmap, rectOf(dest), opacity,
                       D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR, nullptr);
}

void D2dCanvas::drawImage(const Image& image, const RectF& source, const Rect& dest) {
    // The image must be a D2dImage; the cast does not check.
    const auto& d2dImage = static_cast<const D2dImage&>(image);
    ID2D1RenderTarget* target = top().target.get();
    Size whole = d2dImage.size();
    // Every source value must be finite and the source size positive; otherwise nothing is drawn.
    if (!target || dest.empty() || !(source.width > 0.0) || !(source.height > 0.0) ||
        !std::isfinite(source.x) || !std::isfinite(source.y) || !std::isfinite(source.width) ||
        !std::isfinite(source.height) || whole.width <= 0 || whole.height <= 0) {
        return;
    }
    // Drawn pixel for pixel; any other size is resampled here first, so that the
    // filtering is the same wherever the image is drawn.
    Size size{dest.width(), dest.height()};
    // Only the whole image drawn at its own size skips resampling.
    bool asIs = source.x == 0.0 && source.y == 0.0 && source.width == whole.width &&
                source.height == whole.height && size == whole;
    const D2dImage* shown = asIs ? &d2dImage : d2dImage.scaledPart(source, size);
    const Mask* m = mask();
    if (!m) {
        drawPixels(target, *shown, dest, 1.0f, true);
        return;
    }
    // Inside a clip by a path: the part the clip reaches, times its coverage.
    Rect area = dest.intersected(m->bounds);
    if (area.empty()) {
        return;
    }
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(area.width()) *
                                      static_cast<std::size_t>(area.height()));
    std::size_t i = 0;
    for (int y = area.top; y < area.bottom; ++y) {
        const std::uint32_t* row =
            shown->pixels().data() + static_cast<std::size_t>(y - dest.top) * size.width;
        for (int x = area.left; x < area.right; ++x, ++i) {
            std::uint32_t p = row[x - dest.left];
            float c = m->at(x, y);
            std::uint32_t out = 0;
            for (int k = 0; k < 32; k += 8) {
                auto v = static_cast<std::uint32_t>(std::lround(((p >> k) & 0xFF) * c));
                // Every channel, alpha included, is scaled by the coverage and capped at 255.
                out |= std::min<std::uint32_t>(v, 255) << k;
            }
            pixels[i] = out;
        }
    }
    D2dImage part({area.width(), area.height()}, std::move(pixels));
    drawPixels(target, part, area, 1.0f, false);
}

void D2dCanvas::drawText(const TextBlock& text, const Rect& box) {
    if (!top().target || box.empty()) {
        return;
    }
    // The box clip is undone by restore, as no surface is added in between.
    save();
    clipRect(box);
    direct2d::drawText(top().target.get(), text, box);
    restore();
}

// ---- 4. Pixel access ------------------------------------------------------------------------

std::optional<Rect> D2dCanvas::clipBounds() const {
    // A path clip has no rectangle to describe it, so no bounds are given.
    if (mask()) {
        return std::nullopt;
    }
    Rect extent = clipExtent();
    // An empty extent comes back as a default Rect rather than a collapsed one.
    return extent.empty() ? Rect{} : extent;
}

D2dCanvas::Surface* D2dCanvas::pixelSurface(const Rect& rect) {
    Surface& s = top();
    // Pixel access needs a surface with a readable layer and a rectangle wholly inside its bounds.
    if (rect.empty() || !s.target || !s.layer || !s.bounds.containsRect(rect)) {
        return nullptr;
    }
    return &s;
}

bool D2dCanvas::readSurface(Surface& s, const Rect& rect, std::uint32_t* out, int stride) {
    // The bitmap holds the pixels once drawing ends; it begins again at once, with the
    // clips it had.
    std::vector<Rect> clips = s.clips;
    // Direct2D requires pushed clips to be popped before EndDraw, so they are removed and pushed
    // again afterwards.
    popClips(s, 0);
    bool ok = SUCCEEDED(s.target->EndDraw());
    // Every target covers the frame from its origin.
    ok = ok && owner_.readLayer(s.layer.get(), rect, reinterpret_cast<std::uint8_t*>(out), stride);
    // BeginDraw runs even after a failure, so the surface stays open for drawing.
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
    // The surface's clips are lifted so every pixel of `rect` is written whatever the clips
    // exclude.
    popClips(s, 0);
    ComPtr<ID2D1Bitmap> bitmap;
    D2D1_BITMAP_PROPERTIES props = D2D1::BitmapProperties(
        D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED));
    if (SUCCEEDED(s.target->CreateBitmap(D2D1::SizeU(UINT32(rect.width()), UINT32(rect.height())),
                                         pixels, UINT32(stride), props, bitmap.put()))) {
        // The temporary clip confines Clear to `rect`; clearing first makes the drawn bitmap
        // replace pixels, alpha included.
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

bool D2dCanvas::writePixels(const PixelBlock& block, const Rect& rect) {
    // The block must hold every pixel of `rect`.
    Surface* s = block.covers(rect) ? pixelSurface(rect) : nullptr;
    if (!s) {
        return false;
    }
    // Rows are read at the block's own width, starting from rect's corner inside it.
    writeSurface(*s, block.at(rect.left, rect.top), block.rect.width() * 4, rect);
    return true;
}

bool D2dCanvas::replacePixels(const PixelBlock& expected, const PixelBlock& replacement,
                              const Rect& rect) {
    Surface* s = expected.covers(rect) && replacement.covers(rect) ? pixelSurface(rect) : nullptr;
    if (!s) {
        return false;
    }
    const auto width = static_cast<std::size_t>(rect.width());
    std::vector<std::uint32_t> now(width * static_cast<std::size_t>(rect.height()));
    // Works as a compare-and-swap: the current pixels are read first.
    if (!readSurface(*s, rect, now.data(), rect.width() * 4)) {
        return false;
    }
    for (int y = rect.top; y < rect.bottom; ++y) {
        // A difference in any row returns false, leaving the surface as it was.
        if (std::memcmp(expected.at(rect.left, y),
                        now.data() + static_cast<std::size_t>(y - rect.top) * width,
                        width * 4) != 0) {
            return false;
        }
    }
    writeSurface(*s, replacement.at(rect.left, rect.top), replacement.rect.width() * 4, rect);
    return true;
}

}  // namespace kit::direct2d
