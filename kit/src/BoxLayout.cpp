#include "kit/BoxLayout.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kit {
namespace {

// Views of rectangles and sizes along an axis: "main" is the direction children follow
// one another, "cross" the other one.
struct AxisView {
    Axis axis;

    int main(Size s) const { return axis == Axis::Horizontal ? s.width : s.height; }
    int cross(Size s) const { return axis == Axis::Horizontal ? s.height : s.width; }
    int mainStart(const Rect& r) const { return axis == Axis::Horizontal ? r.left : r.top; }
    int mainEnd(const Rect& r) const { return axis == Axis::Horizontal ? r.right : r.bottom; }
    int crossStart(const Rect& r) const { return axis == Axis::Horizontal ? r.top : r.left; }
    int crossEnd(const Rect& r) const { return axis == Axis::Horizontal ? r.bottom : r.right; }
    Rect make(int mainFrom, int mainTo, int crossFrom, int crossTo) const {
        return axis == Axis::Horizontal ? Rect{mainFrom, crossFrom, mainTo, crossTo}
                                        : Rect{crossFrom, mainFrom, crossTo, mainTo};
    }
};

// The running sums of a box are 64-bit: a few hundred children with the largest accepted
// sizes, paddings and gaps (each up to kMaxLayoutNumber, scaled up to 20 times) add up far
// beyond int. Edges are then clamped to +-kMaxEdge: far outside any window, yet with room
// for the insets and paddings that nested containers add and subtract, and for the width
// of a rectangle between the two bounds.
constexpr std::int64_t kMaxEdge = 1 << 29;

int clampEdge(std::int64_t v) {
    return static_cast<int>(std::clamp(v, -kMaxEdge, kMaxEdge));
}

// 0, 1/2 or 1 of the free room goes before the block / the child.
std::int64_t alignOffset(std::int64_t freeRoom, int alignment) {
    if (freeRoom <= 0) {
        return 0;
    }
    return alignment == 1 ? freeRoom / 2 : alignment == 2 ? freeRoom : 0;
}

}  // namespace

BoxLayout::BoxLayout(Axis axis) : axis_(axis) {}

void BoxLayout::setPos(const Rect& rect) {
    Control::setPos(rect);
    AxisView v{axis_};
    Rect inner = rect.deflated(inset());
    const std::int64_t innerMain =
        std::int64_t{v.mainEnd(inner)} - std::int64_t{v.mainStart(inner)};
    const std::int64_t innerCross =
        std::int64_t{v.crossEnd(inner)} - std::int64_t{v.crossStart(inner)};
    const std::int64_t gap = childPadding();

    // Alignment of the block on the main axis and of children on the cross axis.
    auto hIndex = [](TextAlign a) {
        return a == TextAlign::Center ? 1 : a == TextAlign::Right ? 2 : 0;
    };
    auto vIndex = [](TextVAlign a) {
        return a == TextVAlign::Center ? 1 : a == TextVAlign::Bottom ? 2 : 0;
    };
    int mainAlign = axis_ == Axis::Horizontal ? hIndex(childAlign()) : vIndex(childVAlign());
    int crossAlign = axis_ == Axis::Horizontal ? vIndex(childVAlign()) : hIndex(childAlign());

    struct Item {
        Control* control;
        Size wanted;
        std::int64_t mainSize;  // without padding
    };
    std::vector<Item> items;
    std::int64_t fixedTotal = 0;
    std::int64_t sharers = 0;
    for (const auto& owned : children()) {
        Control* child = owned.get();
        if (!child->isVisible()) {
            continue;
        }
        if (child->isFloat()) {
            placeFloat(*child, inner);
            continue;
        }
        Rect pad = child->padding();
        Size wanted = child->estimateSize({inner.width(), inner.height()});
        fixedTotal += std::int64_t{v.mainStart(pad)} + v.mainEnd(pad);
        if (v.main(wanted) > 0) {
            fixedTotal += v.main(wanted);
        } else {
            ++sharers;
        }
        items.push_back({child, wanted, std::max(0, v.main(wanted))});
    }
    if (!items.empty()) {
        fixedTotal += gap * static_cast<std::int64_t>(items.size() - 1);
    }

    // Shares: equal parts of what is left; the last sharer takes the rounding rest.
    std::int64_t freeRoom = innerMain - fixedTotal;
    if (sharers > 0) {
        const std::int64_t room = std::max<std::int64_t>(0, freeRoom);
        const std::int64_t each = room / sharers;
        const std::int64_t rest = room - each * sharers;
        for (Item& item : items) {
            if (item.mainSize > 0) {
                continue;
            }
            item.mainSize = each + (--sharers == 0 ? rest : 0);
            if (axis_ == Axis::Horizontal && item.control->minWidth() > 0) {
                item.mainSize = std::max<std::int64_t>(
                    item.mainSize, item.control->scaled(item.control->minWidth()));
            }
        }
        freeRoom = 0;
    }

    std::int64_t cursor = v.mainStart(inner) + alignOffset(freeRoom, mainAlign);
    for (const Item& item : items) {
        Rect pad = item.control->padding();
        const std::int64_t mainFrom = cursor + v.mainStart(pad);
        const std::int64_t mainTo = mainFrom + item.mainSize;
        const std::int64_t crossRoom =
            innerCross - std::int64_t{v.crossStart(pad)} - v.crossEnd(pad);
        const std::int64_t crossSize =
            v.cross(item.wanted) > 0
                ? std::min<std::int64_t>(v.cross(item.wanted), std::max<std::int64_t>(0, crossRoom))
                : std::max<std::int64_t>(0, crossRoom);
        const std::int64_t crossFrom = std::int64_t{v.crossStart(inner)} + v.crossStart(pad) +
                                       alignOffset(crossRoom - crossSize, crossAlign);
        item.control->setPos(v.make(clampEdge(mainFrom), clampEdge(mainTo), clampEdge(crossFrom),
                                    clampEdge(crossFrom + crossSize)));
        cursor = mainTo + v.mainEnd(pad) + gap;
    }
}

}  // namespace kit
