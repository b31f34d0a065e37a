#pragma once

// BoxLayout: lays its children out one after another along a main axis (horizontal or
// vertical), written once in terms of a main and a cross axis.
//
// Main axis: a child with a fixed size there (width or height, or autocalcwidth, raised
// to minwidth) takes that size plus its padding on that axis; the free space that is left
// after fixed children and childpadding gaps is shared equally among the children without
// a fixed size (a share never drops below the child's minwidth, nor below 0). Hidden and
// floating children take no room. When no child takes a share, the block of children is
// aligned by childalign (horizontal) / childvalign (vertical).
//
// Cross axis: a child with a fixed size keeps it, others fill the inner size less their
// padding; fixed children are aligned by childvalign (horizontal) / childalign (vertical).

#include "kit/Container.h"

namespace kit {

enum class Axis { Horizontal, Vertical };

class BoxLayout : public Container {
public:
    explicit BoxLayout(Axis axis);

    Axis axis() const { return axis_; }
    void setPos(const Rect& rect) override;

private:
    Axis axis_;
};

class VerticalLayout : public BoxLayout {
public:
    VerticalLayout() : BoxLayout(Axis::Vertical) {}
    std::string_view className() const override { return "VerticalLayout"; }
};

class HorizontalLayout : public BoxLayout {
public:
    HorizontalLayout() : BoxLayout(Axis::Horizontal) {}
    std::string_view className() const override { return "HorizontalLayout"; }
};

}  // namespace kit
