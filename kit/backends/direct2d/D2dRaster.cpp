// Coverage of flattened paths by signed-area accumulation: each edge adds, to the pixels
// of each row it crosses, the area it leaves to its right; a running sum along the row
// then gives the winding at every pixel, with fractions at the edges.

#include "D2dRaster.h"

#include <algorithm>
#include <cmath>

namespace kit::direct2d {
namespace {

constexpr double kPi = 3.14159265358979323846;

bool finite(const PointF& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// Builds polylines with the figure rules of the kit's paths: a line without a current
// point starts a figure there, an arc joins the current point with a line, a closed
// figure leaves its start as the current point.
class Flattener {
public:
    void moveTo(PointF p) {
        end(false);
        current_ = p;
        hasCurrent_ = true;
    }
    void lineTo(PointF p) {
        if (!open_ && !hasCurrent_) {
            moveTo(p);
            return;
        }
        begin();
        lines.back().points.push_back(p);
        current_ = p;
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
        lineTo({c.x + r.x * std::cos(from), c.y + r.y * std::sin(from)});
        begin();
        // Chords within a tenth of a pixel of the ellipse: the angle step a circle of the
        // larger radius needs, 1 - cos(step / 2) <= 0.1 / radius.
        double radius = std::max(r.x, r.y);
        double step = 2 * std::acos(std::max(0.0, 1.0 - 0.1 / radius));
        int pieces = std::clamp(static_cast<int>(std::ceil((to - from) / step)), 1, 4096);
        for (int i = 1; i <= pieces; ++i) {
            double a = from + (to - from) * i / pieces;
            lines.back().points.push_back({c.x + r.x * std::cos(a), c.y + r.y * std::sin(a)});
        }
        current_ = lines.back().points.back();
    }
    void rect(const PointF& o, const PointF& size) {
        end(false);
        lines.push_back(
            {{o, {o.x + size.x, o.y}, {o.x + size.x, o.y + size.y}, {o.x, o.y + size.y}}, true});
        current_ = o;
        hasCurrent_ = true;
    }
    void newFigure() {
        end(false);
        hasCurrent_ = false;
    }
    void close() { end(true); }
    void finish() { end(false); }

    std::vector<Polyline> lines;

private:
    void begin() {
        if (!open_) {
            lines.push_back({{current_}, false});
            start_ = current_;
            open_ = true;
        }
    }
    void end(bool closed) {
        if (open_) {
            lines.back().closed = closed;
            open_ = false;
            if (closed) {
                current_ = start_;
            }
        }
    }

    PointF current_;
    PointF start_;
    bool hasCurrent_ = false;
    bool open_ = false;
};

// The signed-area accumulator of one area.
class Accumulator {
public:
    explicit Accumulator(const Rect& area)
        : area_(area),
          width_(area.width()),
          cells_(static_cast<std::size_t>(area.width() + 2) *
                 static_cast<std::size_t>(area.height())) {}

    // An edge in window coordinates; parts left or right of the area count as vertical
    // edges on its sides, which give the same winding inside.
    void edge(PointF a, PointF b) {
        double x0 = a.x - area_.left, y0 = a.y - area_.top;
        double x1 = b.x - area_.left, y1 = b.y - area_.top;
        double w = width_;
        // Split where the edge crosses the sides.
        double cuts[4] = {0.0, 1.0, 1.0, 1.0};
        int n = 1;
        for (double side : {0.0, w}) {
            if ((x0 - side) * (x1 - side) < 0) {
                double t = (side - x0) / (x1 - x0);
                if (n == 2 && t < cuts[1]) {
                    cuts[2] = cuts[1];
                    cuts[1] = t;
                } else {
                    cuts[n] = t;
                }
                ++n;
            }
        }
        cuts[n] = 1.0;
        for (int i = 0; i < n; ++i) {
            double t0 = cuts[i], t1 = cuts[i + 1];
            double ax = std::clamp(x0 + (x1 - x0) * t0, 0.0, w);
            double ay = y0 + (y1 - y0) * t0;
            double bx = std::clamp(x0 + (x1 - x0) * t1, 0.0, w);
            double by = y0 + (y1 - y0) * t1;
            line(ax, ay, bx, by);
        }
    }

    std::vector<float> finish(FillRule rule) const {
        std::vector<float> out(static_cast<std::size_t>(width_) *
                               static_cast<std::size_t>(area_.height()));
        for (int y = 0; y < area_.height(); ++y) {
            const float* row = cells_.data() + static_cast<std::size_t>(y) * (width_ + 2);
            float* to = out.data() + static_cast<std::size_t>(y) * width_;
            float sum = 0;
            for (int x = 0; x < width_; ++x) {
                sum += row[x];
                float v = std::fabs(sum);
                if (rule == FillRule::EvenOdd) {
                    v = std::fmod(v, 2.0f);
                    v = v > 1.0f ? 2.0f - v : v;
                }
                to[x] = std::min(v, 1.0f);
            }
        }
        return out;
    }

private:
    void add(int y, int x, double v) {
        cells_[static_cast<std::size_t>(y) * (width_ + 2) + static_cast<std::size_t>(x)] +=
            static_cast<float>(v);
    }

    // A line with 0 <= x <= width.
    void line(double x0, double y0, double x1, double y1) {
        if (y0 == y1) {
            return;
        }
        double dir = 1.0;
        if (y0 > y1) {
            std::swap(x0, x1);
            std::swap(y0, y1);
            dir = -1.0;
        }
        int h = area_.height();
        if (y1 <= 0 || y0 >= h) {
            return;
        }
        double dxdy = (x1 - x0) / (y1 - y0);
        double x = x0;
        if (y0 < 0) {
            x -= y0 * dxdy;
        }
        int yStart = std::max(0, static_cast<int>(std::floor(y0)));
        int yEnd = std::min(h, static_cast<int>(std::ceil(y1)));
        for (int y = yStart; y < yEnd; ++y) {
            double dy = std::min(y + 1.0, y1) - std::max(double(y), y0);
            double xNext = std::clamp(x + dxdy * dy, 0.0, double(width_));
            double d = dy * dir;
            double a = std::min(x, xNext);
            double b = std::max(x, xNext);
            double aFloor = std::floor(a);
            int ai = static_cast<int>(aFloor);
            int bi = static_cast<int>(std::ceil(b));
            if (bi <= ai + 1) {
                // Within one pixel: the part right of the edge's middle.
                double mid = 0.5 * (x + xNext) - aFloor;
                add(y, ai, d - d * mid);
                add(y, ai + 1, d * mid);
            } else {
                double s = 1.0 / (b - a);
                double af = a - aFloor;
                double first = 0.5 * s * (1.0 - af) * (1.0 - af);
                double bf = b - std::ceil(b) + 1.0;
                double last = 0.5 * s * bf * bf;
                add(y, ai, d * first);
                if (bi == ai + 2) {
                    add(y, ai + 1, d * (1.0 - first - last));
                } else {
                    double second = s * (1.5 - af);
                    add(y, ai + 1, d * (second - first));
                    for (int xi = ai + 2; xi < bi - 1; ++xi) {
                        add(y, xi, d * s);
                    }
                    double before = second + (bi - ai - 3) * s;
                    add(y, bi - 1, d * (1.0 - before - last));
                }
                add(y, bi, d * last);
            }
            x = xNext;
        }
    }

    Rect area_;
    int width_;
    std::vector<float> cells_;
};

double signedArea(const std::vector<PointF>& ring) {
    double sum = 0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const PointF& a = ring[i];
        const PointF& b = ring[(i + 1) % ring.size()];
        sum += a.x * b.y - b.x * a.y;
    }
    return sum / 2;
}

// Adds `ring` turning the same way as every other piece of a stroke, so that the pieces
// unite under the non-zero rule.
void addPiece(std::vector<Polyline>& out, std::vector<PointF> ring) {
    if (signedArea(ring) < 0) {
        std::reverse(ring.begin(), ring.end());
    }
    out.push_back({std::move(ring), true});
}

}  // namespace

std::vector<Polyline> flatten(const Path& path) {
    Flattener f;
    for (const Path::Element& e : path.elements()) {
        switch (e.verb) {
            case Path::Verb::MoveTo:
                if (finite(e.a)) {
                    f.moveTo(e.a);
                }
                break;
            case Path::Verb::LineTo:
                if (finite(e.a)) {
                    f.lineTo(e.a);
                }
                break;
            case Path::Verb::Arc:
                if (finite(e.a) && finite(e.c)) {
                    f.arc(e.a, e.b, e.c.x, e.c.y);
                }
                break;
            case Path::Verb::Rect:
                if (finite(e.a) && finite(e.b)) {
                    f.rect(e.a, e.b);
                }
                break;
            case Path::Verb::NewFigure:
                f.newFigure();
                break;
            case Path::Verb::Close:
                f.close();
                break;
        }
    }
    f.finish();
    return std::move(f.lines);
}

std::vector<Polyline> dashed(const std::vector<Polyline>& lines, const std::vector<double>& pattern,
                             double offset) {
    std::vector<Polyline> out;
    double period = 0;
    for (double d : pattern) {
        period += d;
    }
    for (const Polyline& line : lines) {
        std::vector<PointF> points = line.points;
        if (line.closed && !points.empty()) {
            points.push_back(points.front());
        }
        // Where in the pattern the figure starts.
        std::size_t index = 0;
        double into = std::fmod(offset, period);
        if (into < 0) {
            into += period;
        }
        while (into >= pattern[index]) {
            into -= pattern[index];
            index = (index + 1) % pattern.size();
        }
        double remaining = pattern[index] - into;
        bool drawing = false;
        for (std::size_t i = 1; i < points.size(); ++i) {
            const PointF a = points[i - 1];
            const PointF b = points[i];
            double length = std::hypot(b.x - a.x, b.y - a.y);
            double done = 0;
            auto at = [&](double d) {
                double t = length > 0 ? d / length : 0;
                return PointF{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
            };
            while (length - done > 0) {
                double step = std::min(remaining, length - done);
                if (index % 2 == 0) {
                    if (!drawing) {
                        out.push_back({{at(done)}, false});
                        drawing = true;
                    }
                    out.back().points.push_back(at(done + step));
                }
                done += step;
                remaining -= step;
                if (remaining <= 1e-9) {
                    drawing = false;
                    index = (index + 1) % pattern.size();
                    remaining = pattern[index];
                }
            }
        }
    }
    return out;
}

std::vector<Polyline> strokeOutline(const std::vector<Polyline>& lines, double width) {
    constexpr double kMiterLimit = 10.0;
    const double half = width / 2;
    std::vector<Polyline> out;
    for (const Polyline& line : lines) {
        // The figure's points without repeats (a zero-length segment has no direction).
        std::vector<PointF> p;
        for (const PointF& q : line.points) {
            if (p.empty() || q.x != p.back().x || q.y != p.back().y) {
                p.push_back(q);
            }
        }
        if (line.closed && p.size() > 1 && p.front().x == p.back().x && p.front().y == p.back().y) {
            p.pop_back();
        }
        if (p.size() < 2) {
            continue;
        }
        const std::size_t segments = line.closed ? p.size() : p.size() - 1;
        auto normal = [&](std::size_t i) {
            const PointF& a = p[i];
            const PointF& b = p[(i + 1) % p.size()];
            double len = std::hypot(b.x - a.x, b.y - a.y);
            return PointF{-(b.y - a.y) / len * half, (b.x - a.x) / len * half};
        };
        for (std::size_t i = 0; i < segments; ++i) {
            const PointF& a = p[i];
            const PointF& b = p[(i + 1) % p.size()];
            PointF n = normal(i);
            addPiece(out, {{a.x + n.x, a.y + n.y},
                           {b.x + n.x, b.y + n.y},
                           {b.x - n.x, b.y - n.y},
                           {a.x - n.x, a.y - n.y}});
        }
        // Joins: where segment i meets segment i + 1, the wedge on the outer side.
        std::size_t joins = line.closed ? segments : segments - 1;
        for (std::size_t i = 0; i < joins; ++i) {
            const PointF& at = p[(i + 1) % p.size()];
            PointF n0 = normal(i);
            PointF n1 = normal((i + 1) % segments);
            double cross = n0.x * n1.y - n0.y * n1.x;
            double dot = (n0.x * n1.x + n0.y * n1.y) / (half * half);
            if (std::fabs(cross) < 1e-12 && dot > 0) {
                continue;  // straight on
            }
            // The outer side is the one the path turns away from.
            double side = cross > 0 ? -1.0 : 1.0;
            PointF e0{at.x + side * n0.x, at.y + side * n0.y};
            PointF e1{at.x + side * n1.x, at.y + side * n1.y};
            // Miter length over width is 1 / sin(theta / 2), theta the angle between
            // the segments; cos(theta) = -dot.
            double sinHalf = std::sqrt(std::max(0.0, (1.0 + dot) / 2.0));
            if (sinHalf > 0 && 1.0 / sinHalf <= kMiterLimit) {
                PointF mid{(n0.x + n1.x), (n0.y + n1.y)};
                double len = std::hypot(mid.x, mid.y);
                double reach = half / std::sqrt((1.0 + dot) / 2.0);
                PointF tip{at.x + side * mid.x / len * reach, at.y + side * mid.y / len * reach};
                addPiece(out, {at, e0, tip, e1});
            } else {
                addPiece(out, {at, e0, e1});
            }
        }
    }
    return out;
}

Rect boundsOf(const std::vector<Polyline>& lines) {
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const Polyline& l : lines) {
        for (const PointF& p : l.points) {
            x0 = std::min(x0, p.x);
            y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x);
            y1 = std::max(y1, p.y);
        }
    }
    if (x0 > x1) {
        return {};
    }
    auto clampInt = [](double v) { return static_cast<int>(std::clamp(v, -1e9, 1e9)); };
    return {clampInt(std::floor(x0)), clampInt(std::floor(y0)), clampInt(std::ceil(x1)),
            clampInt(std::ceil(y1))};
}

std::vector<float> coverage(const std::vector<Polyline>& lines, FillRule rule, const Rect& area) {
    Accumulator acc(area);
    for (const Polyline& l : lines) {
        const std::vector<PointF>& p = l.points;
        for (std::size_t i = 0; i + 1 < p.size(); ++i) {
            acc.edge(p[i], p[i + 1]);
        }
        if (p.size() > 1) {
            acc.edge(p.back(), p.front());  // filling closes every figure
        }
    }
    return acc.finish(rule);
}

}  // namespace kit::direct2d
