#include "kit/Container.h"

#include <algorithm>

#include "kit/Values.h"
#include "kit/Window.h"

namespace kit {

Container::Container() = default;

Container::~Container() {
    // Children go first, while this container is still whole.
    while (!children_.empty()) {
        children_.pop_back();
    }
}

void Container::attach(Window* window, Control* parent) {
    Control::attach(window, parent);
    for (auto& child : children_) {
        child->attach(window, this);
    }
}

bool Container::setAttribute(std::string_view name, std::string_view value) {
    if (name == "inset") {
        if (auto r = parseRect(value)) {
            setInset(*r);
        }
    } else if (name == "childpadding") {
        if (auto v = parseInt(value)) {
            setChildPadding(*v);
        }
    } else if (name == "childalign") {
        childAlign_ = value == "center"  ? TextAlign::Center
                      : value == "right" ? TextAlign::Right
                                         : TextAlign::Left;
        needLayout();
    } else if (name == "childvalign") {
        childVAlign_ = value == "vcenter"  ? TextVAlign::Center
                       : value == "bottom" ? TextVAlign::Bottom
                                           : TextVAlign::Top;
        needLayout();
    } else if (name == "mousechild") {
        if (auto b = parseBool(value)) {
            mouseChild_ = *b;
        }
    } else {
        return Control::setAttribute(name, value);
    }
    return true;
}

Control* Container::add(std::unique_ptr<Control> child) {
    return insert(children_.size(), std::move(child));
}

Control* Container::insert(std::size_t index, std::unique_ptr<Control> child) {
    if (!child) {
        return nullptr;
    }
    index = std::min(index, children_.size());
    Control* raw = child.get();
    raw->attach(window(), this);
    children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(index), std::move(child));
    needLayout();
    return raw;
}

bool Container::remove(Control* child) {
    auto it = std::find_if(children_.begin(), children_.end(),
                           [&](const auto& c) { return c.get() == child; });
    if (it == children_.end()) {
        return false;
    }
    child->invalidate();
    std::unique_ptr<Control> doomed = std::move(*it);
    children_.erase(it);
    needLayout();
    return true;  // `doomed` dies here; its destructor lets go of the window
}

Control* Container::childAt(int index) const {
    if (index < 0 || index >= childCount()) {
        return nullptr;
    }
    return children_[static_cast<std::size_t>(index)].get();
}

Rect Container::inset() const {
    return scaled(inset_);
}

void Container::setInset(const Rect& layoutPixels) {
    setLayoutValue(inset_, layoutPixels);
}

int Container::childPadding() const {
    return scaled(childPadding_);
}

void Container::setChildPadding(int layoutPixels) {
    setLayoutValue(childPadding_, layoutPixels);
}

void Container::placeFloat(Control& child, const Rect& inner) const {
    Rect p = child.floatPos();
    Size s = child.estimateSize({inner.width(), inner.height()});
    int w = s.width > 0 ? s.width : std::max(0, p.right - p.left);
    int h = s.height > 0 ? s.height : std::max(0, p.bottom - p.top);
    int x = inner.left + p.left;
    int y = inner.top + p.top;
    child.setPos({x, y, x + w, y + h});
}

void Container::setPos(const Rect& rect) {
    Control::setPos(rect);
    Rect inner = rect.deflated(inset());
    for (auto& child : children_) {
        if (!child->isVisible()) {
            continue;
        }
        if (child->isFloat()) {
            placeFloat(*child, inner);
            continue;
        }
        Rect area = inner.deflated(child->padding());
        Size s = child->estimateSize({area.width(), area.height()});
        if (s.width > 0) {
            area.right = std::min(area.right, area.left + s.width);
        }
        if (s.height > 0) {
            area.bottom = std::min(area.bottom, area.top + s.height);
        }
        area.right = std::max(area.left, area.right);
        area.bottom = std::max(area.top, area.bottom);
        child->setPos(area);
    }
}

bool Container::paint(PaintContext& pc, const Control* stop) const {
    if (!Control::paint(pc, stop)) {
        return false;
    }
    Rect area = pos().intersected(pc.dirty);
    if (area.empty()) {
        return true;
    }
    pc.canvas->save();
    pc.canvas->clipRect(area);
    bool goOn = true;
    for (const auto& child : children_) {
        if (!child->isVisible()) {
            continue;
        }
        if (!child->paint(pc, stop)) {
            goOn = false;
            break;
        }
    }
    pc.canvas->restore();
    return goOn;
}

}  // namespace kit
