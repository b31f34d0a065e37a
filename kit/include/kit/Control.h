#pragma once

// Control: the base of every element of a window's control tree.
//
// Contents
//   1. Identity and the tree        name, parent, window, interface queries
//   2. Attributes                   setAttribute and the values it sets
//   3. Geometry                     fixed sizes, padding, float, visibility
//   4. Text, tooltip, user data     what a Label shows; resourcetext
//   5. Painting                     the standard steps, each overridable
//   6. Input                        onEvent, the state it keeps
//   7. Keyboard focus               tab stops, the focus indication
//
// Ownership: a Container owns its children through std::unique_ptr; parent() and window()
// are non-owning back links set when the control joins a tree. A control's own state
// lives in private members; input handlers change state and invalidate, painting only
// reads (every paint member is const). Setters return early when nothing changes.
//
// Sizes: attributes are kept as written (layout pixels at 96 DPI); the accessors that
// painting and layout use answer scaled pixels (the window's kit scale, see
// Window::scale), so every size follows a DPI change without being rewritten.
//
// Painting: paint() is the whole paint of one control. By default it clips to the
// control (rounded when borderround is set) and runs, in this order,
//   paintBkColor, paintBkImage, paintStatusImage, paintForeColor, paintForeImage,
//   paintText, then paintBorder (outside the rounded clip, so the outline is whole).
// A control class replaces one step by overriding it, or the whole paint by overriding
// paint() and calling the steps it keeps (paintSteps() runs the standard sequence).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/Event.h"
#include "kit/Geometry.h"
#include "kit/PaintContext.h"
#include "kit/WindowHost.h"

namespace kit {

class Button;
class Container;
class Label;
class Window;

enum class BorderStyle { Solid = 0, Dash = 1 };

class Control {
public:
    Control();
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    // ---- 1. Identity and the tree ---------------------------------------------------

    // The tag name this class answers to in a layout ("Control", "Label", ...).
    virtual std::string_view className() const { return "Control"; }

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

    Control* parent() const { return parent_; }
    Window* window() const { return window_; }

    // Interface queries. asContainer() is the "Container" query: a control with
    // children answers itself, with childCount() and childAt(); others answer null.
    virtual Container* asContainer() { return nullptr; }
    virtual Label* asLabel() { return nullptr; }
    virtual Button* asButton() { return nullptr; }
    const Container* asContainer() const { return const_cast<Control*>(this)->asContainer(); }
    const Label* asLabel() const { return const_cast<Control*>(this)->asLabel(); }
    const Button* asButton() const { return const_cast<Control*>(this)->asButton(); }

    // ---- 2. Attributes --------------------------------------------------------------

    // Applies one layout attribute. Answers false for a name this class does not know;
    // a malformed value of a known attribute leaves the setting unchanged (and answers
    // true). Subclasses handle their own names and pass the rest to their base.
    //
    // Attributes of every control: name, width, height, minwidth, maxwidth, minheight,
    // padding, float, pos, visible, enabled, mouse, bkcolor, bkimage, forecolor,
    // foreimage, bordercolor, focusbordercolor, bordersize, bottombordersize,
    // borderround, borderstyle, text, tooltip, userdata, resourcetext, cursor, tabstop.
    virtual bool setAttribute(std::string_view name, std::string_view value);

    // ---- 3. Geometry ----------------------------------------------------------------

    // The rectangle the layout gave the control, in window client pixels.
    const Rect& pos() const { return pos_; }
    // Places the control; containers lay out their children here.
    virtual void setPos(const Rect& rect);

    // The size the control asks its layout for, in scaled pixels; 0 in a direction
    // means "give me a share of the free space". `available` is the room the layout has.
    virtual Size estimateSize(Size available) const;

    // Fixed size as written (0: none). Setters take layout pixels at 96 DPI.
    int fixedWidth() const { return fixedWidth_; }
    int fixedHeight() const { return fixedHeight_; }
    void setFixedWidth(int w);
    void setFixedHeight(int h);
    int minWidth() const { return minWidth_; }  // as written
    void setMinWidth(int w);

    // Outer margin inside the parent layout, scaled.
    Rect padding() const;
    void setPadding(const Rect& r);  // layout pixels

    bool isFloat() const { return float_; }
    // Position of a floating control inside its parent: left and top of `pos`, scaled.
    Rect floatPos() const;

    bool isVisible() const { return visible_; }
    void setVisible(bool visible);
    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    bool isMouseEnabled() const { return mouseEnabled_; }
    void setMouseEnabled(bool enabled) { mouseEnabled_ = enabled; }

    // Scales a layout value (each side or dimension) with the window's kit scale.
    int scaled(int layoutPixels) const;
    Rect scaled(const Rect& layoutPixels) const;
    Size scaled(const Size& layoutPixels) const;

    // ---- 4. Text, tooltip, user data ------------------------------------------------

    const std::string& text() const { return text_; }
    virtual void setText(std::string text);
    // The text as shown: with resourcetext, the kit's text resource of that id (or the
    // text itself when there is none).
    std::string_view displayText() const;
    bool isResourceText() const { return resourceText_; }
    void setResourceText(bool on);

    const std::string& toolTip() const { return toolTip_; }
    void setToolTip(std::string text);
    const std::string& userData() const { return userData_; }
    void setUserData(std::string data) { userData_ = std::move(data); }
    Cursor cursor() const { return cursor_; }
    void setCursor(Cursor c) { cursor_ = c; }

    // ---- 5. Painting ----------------------------------------------------------------

    Color bkColor() const { return bkColor_; }
    void setBkColor(Color c);
    const std::string& bkImage() const { return bkImage_; }
    void setBkImage(std::string description);
    Color foreColor() const { return foreColor_; }
    const std::string& foreImage() const { return foreImage_; }
    void setForeImage(std::string description);
    Color borderColor() const { return borderColor_; }
    void setBorderColor(Color c);
    Color focusBorderColor() const { return focusBorderColor_; }
    int borderSize() const;        // scaled
    int bottomBorderSize() const;  // scaled
    Size borderRound() const;      // corner ellipse width and height, scaled
    void setBorderSize(int layoutPixels);
    void setBorderRound(Size layoutPixels);
    BorderStyle borderStyle() const { return borderStyle_; }

    // The whole paint. Answers false when `stop` is reached (painting of the window ends
    // there), true otherwise. Controls outside the repainted rectangle paint nothing.
    virtual bool paint(PaintContext& pc, const Control* stop) const;

    virtual void paintBkColor(PaintContext& pc) const;
    virtual void paintBkImage(PaintContext& pc) const;
    virtual void paintStatusImage(PaintContext& pc) const;
    virtual void paintForeColor(PaintContext& pc) const;
    virtual void paintForeImage(PaintContext& pc) const;
    virtual void paintText(PaintContext& pc) const;
    virtual void paintBorder(PaintContext& pc) const;

    // Draws an image description over `rect` (the control's own when empty), inside the
    // repainted area. False when nothing was drawn.
    bool drawImage(PaintContext& pc, std::string_view description, Rect rect = {}) const;

    // Asks the window to repaint this control.
    void invalidate() const;

    // ---- 6. Input -------------------------------------------------------------------

    // Receives input, focus and timer events from the window. The default turns a
    // Timer event into the "timer" notification and ignores the rest.
    virtual void onEvent(Event& event);

    // The control's own timers; they fire as the "timer" notification with `id`.
    bool setTimer(std::uint32_t id, std::uint32_t periodMs);
    void killTimer(std::uint32_t id);

    // ---- 7. Keyboard focus ----------------------------------------------------------

    // Whether the control takes the keyboard focus (buttons do).
    virtual bool acceptsFocus() const { return false; }
    bool isFocused() const;
    // Whether Tab stops here: the control takes the focus and `tabstop` is not false.
    // Tab also passes over controls that are hidden, disabled (or inside a disabled
    // container), ignore the mouse, or have no area (Window::keyDown).
    bool isTabStop() const { return tabStop_ && acceptsFocus(); }
    void setTabStop(bool on) { tabStop_ = on; }

    // The focus indication. While the control has the focus, is enabled and the window
    // shows focus (after keyboard input, see Window::focusVisible), the whole paint ends
    // with paintFocus(): a ring kFocusRingWidth layout pixels wide along the inside of
    // the control's rectangle, following its rounded corners, in focusColor(). A control
    // whose border already takes a focused colour (focusbordercolor and a bordersize)
    // shows the focus that way and gets no ring.
    static constexpr int kFocusRingWidth = 2;
    bool showsFocus() const;
    virtual void paintFocus(PaintContext& pc) const;
    // The ring's centre line for a pen `width` pixels wide.
    virtual Path focusRing(double width) const;
    // focusbordercolor when the layout sets one; otherwise opaque white or black,
    // whichever contrasts more with backdropColor().
    Color focusColor() const;
    // The colour the control's own surface shows in its current state (its bkcolor;
    // buttons: the state's background colour). Transparent when it draws none.
    virtual Color surfaceColor() const { return bkColor_; }
    // What the control is seen against: the surface colours of the root and every
    // ancestor down to the control, composited over black. Images are not counted.
    Color backdropColor() const;

protected:
    // Paints the standard steps (without the border) inside the clip already set.
    void paintSteps(PaintContext& pc) const;
    // Marks the layout of the window for renewal (a size-relevant setting changed).
    void needLayout() const;
    // Sets a size-relevant field, renewing the layout only when the value changes.
    template <class T>
    void setLayoutValue(T& field, const T& value) {
        if (field == value) {
            return;
        }
        field = value;
        needLayout();
    }

private:
    friend class Container;
    friend class LayoutBuilder;
    friend class Window;
    // Joins a tree: sets the back links of this control and, for containers, of its
    // descendants.
    virtual void attach(Window* window, Control* parent);

    std::string name_;
    Control* parent_ = nullptr;
    Window* window_ = nullptr;
    Rect pos_;

    int fixedWidth_ = 0;
    int fixedHeight_ = 0;
    int minWidth_ = 0;
    int maxWidth_ = 0;
    int minHeight_ = 0;
    Rect padding_;
    bool float_ = false;
    Rect floatPos_;
    bool visible_ = true;
    bool enabled_ = true;
    bool mouseEnabled_ = true;
    bool tabStop_ = true;

    std::string text_;
    bool resourceText_ = false;
    std::string toolTip_;
    std::string userData_;
    Cursor cursor_ = Cursor::Arrow;

    Color bkColor_ = 0;
    std::string bkImage_;
    Color foreColor_ = 0;
    std::string foreImage_;
    Color borderColor_ = 0;
    Color focusBorderColor_ = 0;
    int borderSize_ = 0;
    int bottomBorderSize_ = 0;
    Size borderRound_;
    BorderStyle borderStyle_ = BorderStyle::Solid;
};

}  // namespace kit
