#include "kit/BoxLayout.h"

#include <algorithm>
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

// 0, 1/2 or 1 of the free room goes before the block / the child.
int alignOffset(int freeRoom, int alignment) {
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
    int innerMain = v.mainEnd(inner) - v.mainStart(inner);
    int innerCross = v.crossEnd(inner) - v.crossStart(inner);
    int gap = childPadding();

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
        int mainSize;  // without padding
    };
    std::vector<Item> items;
    int fixedTotal = 0;
    int sharers = 0;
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
        int padMain = v.mainStart(pad) + v.mainEnd(pad);
        fixedTotal += padMain;
        if (v.main(wanted) > 0) {
            fixedTotal += v.main(wanted);
        } else {
            ++sharers;
        }
        items.push_back({child, wanted, v.main(wanted)});
    }
    if (!items.empty()) {
        fixedTotal += gap * static_cast<int>(items.size() - 1);
    }

    // Shares: equal parts of what is left; the last sharer takes the rounding rest.
    int freeRoom = innerMain - fixedTotal;
    if (sharers > 0) {
        int each = std::max(0, freeRoom) / sharers;
        int rest = std::max(0, freeRoom) - each * sharers;
        for (Item& item : items) {
            if (item.mainSize > 0) {
                continue;
            }
            item.mainSize = each + (--sharers == 0 ? rest : 0);
            if (axis_ == Axis::Horizontal && item.control->minWidth() > 0) {
                item.mainSize =
                    std::max(item.mainSize, item.control->scaled(item.control->minWidth()));
            }
        }
        freeRoom = 0;
    }

    int cursor = v.mainStart(inner) + alignOffset(freeRoom, mainAlign);
    for (const Item& item : items) {
        Rect pad = item.control->padding();
        int mainFrom = cursor + v.mainStart(pad);
        int mainTo = mainFrom + item.mainSize;
        int crossRoom = innerCross - v.crossStart(pad) - v.crossEnd(pad);
        int crossSize = v.cross(item.wanted) > 0
                            ? std::min(v.cross(item.wanted), std::max(0, crossRoom))
                            : std::max(0, crossRoom);
        int crossFrom = v.crossStart(inner) + v.crossStart(pad) +
                        alignOffset(crossRoom - crossSize, crossAlign);
        item.control->setPos(v.make(mainFrom, mainTo, crossFrom, crossFrom + crossSize));
        cursor = mainTo + v.mainEnd(pad) + gap;
    }
}

}  // namespace kit
