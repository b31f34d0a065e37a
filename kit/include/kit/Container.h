#pragma once

// Container: a control with children. It owns them (std::unique_ptr) and paints them
// over its own steps, in document order. A plain Container places every child over its
// inner rectangle (its rectangle less `inset`), less the child's padding; a child with a
// fixed width or height keeps it, anchored at the top left. Floating children
// (float="true") are placed at their `pos` inside the container in every container kind.
//
// Attributes: inset (four numbers), childpadding (gap between children of a layout),
// childalign (left | center | right), childvalign (top | vcenter | bottom), mousechild
// (false: no child takes the mouse).

#include <memory>
#include <vector>

#include "kit/Control.h"
#include "kit/Label.h"

namespace kit {

class Container : public Control {
public:
    Container();
    ~Container() override;

    std::string_view className() const override { return "Container"; }
    Container* asContainer() override { return this; }
    bool setAttribute(std::string_view name, std::string_view value) override;

    // Children. add() and insert() take ownership and answer the control (null for a
    // null argument); remove() destroys the child (after the window has let go of it).
    Control* add(std::unique_ptr<Control> child);
    Control* insert(std::size_t index, std::unique_ptr<Control> child);
    bool remove(Control* child);
    int childCount() const { return static_cast<int>(children_.size()); }
    Control* childAt(int index) const;  // null outside 0 .. childCount() - 1

    Rect inset() const;  // scaled
    void setInset(const Rect& layoutPixels);
    int childPadding() const;  // scaled
    void setChildPadding(int layoutPixels);
    TextAlign childAlign() const { return childAlign_; }
    TextVAlign childVAlign() const { return childVAlign_; }
    bool isMouseChildEnabled() const { return mouseChild_; }
    void setMouseChildEnabled(bool on) { mouseChild_ = on; }

    void setPos(const Rect& rect) override;
    bool paint(PaintContext& pc, const Control* stop) const override;

protected:
    // Places one floating child inside `inner`.
    void placeFloat(Control& child, const Rect& inner) const;
    const std::vector<std::unique_ptr<Control>>& children() const { return children_; }

private:
    void attach(Window* window, Control* parent) override;

    std::vector<std::unique_ptr<Control>> children_;
    Rect inset_;
    int childPadding_ = 0;
    TextAlign childAlign_ = TextAlign::Left;
    TextVAlign childVAlign_ = TextVAlign::Top;
    bool mouseChild_ = true;
};

}  // namespace kit
