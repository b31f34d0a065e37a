#pragma once

// Window: the kit's window base. A program window derives from it, names its layout and
// overrides the hooks it needs; a host (kit/hosts/gtk or kit/hosts/headless) shows it.
//
// Contents
//   1. Creation                 create(), the layout build, initWindow()
//   2. Hooks for the subclass   control factory, notification handler, message handlers
//   3. Controls                 root, find by name, hit testing, focus
//   4. Layout resources         fonts, styles, tag defaults, skin
//   5. Geometry and DPI         client size, caption, kit scale
//   6. Painting                 invalidation, one ARGB32 frame, the layered-paint hook
//   7. Messages and timers      dispatch order, posting, window and control timers
//   8. Input from the host      mouse, keys, focus
//
// A derived window, sketched:
//
//   class MainWindow : public kit::Window {
//   public:
//       explicit MainWindow(kit::Skin& skin) : Window(skin) {}
//       std::string skinFile() const override { return "MainWindow.xml"; }
//       std::unique_ptr<kit::Control> createCustomControl(std::string_view tag) override;
//       void initWindow() override;                       // after the build
//       void notify(kit::Notification& n) override;       // "click", "timer", ...
//       bool messageFilter(kit::Message& m) override;     // first look at every message
//       bool onSize(kit::Message& m) override;
//       bool onKeyDown(kit::Message& m) override;
//       bool handleCustomMessage(kit::Message& m) override;  // incl. kLayeredPaintMessage
//   };
//
// Everything runs on the UI thread. The window owns its control tree; destroying the
// window destroys the controls.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Control.h"
#include "kit/FontTable.h"
#include "kit/Frame.h"
#include "kit/Graphics.h"
#include "kit/LoadError.h"
#include "kit/Message.h"
#include "kit/Notification.h"
#include "kit/WindowHost.h"

namespace kit {

class Skin;
class XmlDocument;

// What a point of the client area is, for the host's window management.
enum class HitArea {
    Client,   // ordinary client area: the kit handles the mouse
    Caption,  // the title area outside buttons: the host drags the window
};

class Window {
public:
    explicit Window(Skin& skin);
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // ---- 1. Creation ----------------------------------------------------------------

    // Builds the control tree from skinFile() in the skin's package (through
    // createCustomControl for tags the kit does not know), sizes the window to the
    // layout's `size`, and calls initWindow(). False, with what was expected and where,
    // when the file is missing, not well-formed or yields no root control; the window
    // then has no controls and initWindow() is not called.
    //
    // The layout document:
    //   <Window size="w,h" mininfo="w,h" maxinfo="w,h" caption="l,t,r,b"
    //           roundcorner="w,h" layered="true" showshadow="false">
    //     <Font id="0" name="Microsoft Yahei" size="12" bold="false" underline="false"
    //           default="true"/>
    //     <Style name="primary" value="bkcolor=&quot;#FF7656FF&quot; ..."/>
    //     <Default name="Label" value="font=&quot;0&quot; textcolor=&quot;#FFB7AECF&quot;"/>
    //     <Container ...> ... </Container>        (the one root control)
    //   </Window>
    // Each control gets its tag's Default list first, then its attributes in document
    // order; style="x" applies the list of style x at its own position (an empty value or
    // an unknown style applies nothing). A tag that neither the kit nor the factory knows
    // yields no control (and none of its children).
    bool create(WindowHost& host, LoadError* error = nullptr);
    bool isCreated() const { return host_ != nullptr && !destroyed_; }
    bool isDestroyed() const { return destroyed_; }
    WindowHost* host() const { return host_; }

    // ---- 2. Hooks for the subclass --------------------------------------------------

    // The package path of the layout document.
    virtual std::string skinFile() const { return {}; }

    // Control factory for tags the kit does not know ("SmoothButton", ...). Answer null
    // for a tag you do not know either. The kit owns what you return and applies the
    // element's attributes to it. Kit tags: Control, Label, Button, Container,
    // VerticalLayout, HorizontalLayout.
    virtual std::unique_ptr<Control> createCustomControl(std::string_view tag);

    // Called once after the layout has been built and the window sized.
    virtual void initWindow() {}

    // Notifications from controls (kit/Notification.h).
    virtual void notify(Notification& notification);

    // Message handlers; answer true for "consumed". See kit/Message.h for the order.
    virtual bool messageFilter(Message& message);
    virtual bool onSize(Message& message);
    virtual bool onKeyDown(Message& message);
    // Dedicated close handler; the default declines so that the custom handler sees the
    // close request. Unless someone consumes it, the kit closes the window.
    virtual bool onClose(Message& message);
    virtual bool handleCustomMessage(Message& message);

    // Called after the host's window has gone (the last thing the kit does with it).
    virtual void onFinalMessage() {}

    // ---- 3. Controls ----------------------------------------------------------------

    Control* root() const { return root_.get(); }
    // The first control in document order whose name equals `name` exactly.
    Control* findControl(std::string_view name) const;
    // The topmost visible control under `p` that takes the mouse: a control with
    // mouse="false" lets the point through to the controls below it (usually its
    // parent); a container with mousechild="false" keeps its children out.
    Control* findControlAt(Point p) const;
    // Caption inside the caption rectangle unless the control under the point is a
    // button; Client elsewhere.
    HitArea hitTest(Point p) const;

    Control* focusedControl() const { return focus_; }
    // Moves the keyboard focus (null clears it); sends kill/set focus events and the
    // "killfocus" / "setfocus" notifications.
    void setFocus(Control* control);
    // Whether the focused control draws its focus indication (Control::paintFocus): from
    // the first key pressed until the next mouse press, so that keyboard users always
    // see where the focus is and a click leaves no ring behind.
    bool focusVisible() const { return focusVisible_; }
    Control* hotControl() const { return hot_; }

    // ---- 4. Layout resources --------------------------------------------------------

    Skin& skin() const { return skin_; }
    FontTable& fonts() { return fonts_; }
    const FontTable& fonts() const { return fonts_; }
    void addStyle(std::string name, std::string attributeList);
    const std::string* style(std::string_view name) const;
    void addDefault(std::string tag, std::string attributeList);
    const std::string* tagDefault(std::string_view tag) const;

    // Applies `name`="`value`" to `control` the way the layout builder does: "style"
    // applies the named style's list, anything else goes to Control::setAttribute.
    void applyAttribute(Control& control, std::string_view name, std::string_view value);
    void applyAttributeList(Control& control, std::string_view list);

    // ---- 5. Geometry and DPI --------------------------------------------------------

    Size clientSize() const { return client_; }
    Size layoutSize() const { return initialSize_; }  // the layout's `size`, unscaled
    Size minInfo() const;                             // scaled
    Size maxInfo() const;                             // scaled
    Rect captionRect() const;                         // scaled; right is a margin
    Size roundCorner() const { return roundCorner_; }
    bool isLayered() const { return layered_; }
    bool showShadow() const { return showShadow_; }

    // Kit scale in percent: dpi * 100 / 96, 100 at 96 DPI.
    int scale() const { return scale_; }
    // The DPI the window is drawn at: the one given to setDpi, or the scale's own DPI
    // (scale * 96 / 100) after setScale.
    int dpi() const { return dpi_; }
    // The DPIs setDpi accepts; hosts clamp what their screen reports to this range.
    static constexpr int kMinDpi = 1;
    static constexpr int kMaxDpi = 96 * 20;
    // Sets the DPI: every size, font, border and image of the layout is rescaled and the
    // window is resized by the ratio of new to old scale (unless maximised). A DPI outside
    // kMinDpi..kMaxDpi is not one any screen has and is ignored.
    void setDpi(int dpi);
    // The same for a kit scale in percent; one outside the scales of kMinDpi..kMaxDpi is
    // ignored.
    void setScale(int percent);

    // The scale a window takes on a screen: the screen's own (`screenScale`, its DPI as a
    // kit scale), unless the layout's size at that scale does not fit `workArea` (device
    // pixels; an empty work area is unknown and fits everything); then the largest whole
    // percent below it at which the layout fits, but never below kMinFitScale, where
    // text is no longer legible (a screen scale below that stays as it is).
    //   960x640 layout, 1920x1080 work area: screen 200 -> 168 (1613x1075), 150 -> 150
    static int fittingScale(int screenScale, Size layoutSize, Size workArea);
    static constexpr int kMinFitScale = 50;
    // Takes the scale of the screen the host shows the window on: fittingScale of the
    // host's displayDpi() and workArea(), and the size of the layout at that scale
    // (unless maximised, or the layout has no size). The window calls it when it is set
    // up; hosts call it again when the screen changes (another monitor, its DPI or its
    // work area). Nothing happens without a host.
    void fitToScreen();
    int scaled(int layoutPixels) const;
    Rect scaled(const Rect& layoutPixels) const;
    Size scaled(const Size& layoutPixels) const;

    // Lays the tree out now if anything asked for it (painting and input do this too).
    void updateLayout();
    void needLayout();

    // ---- 6. Painting ----------------------------------------------------------------

    void invalidate();                  // the whole client area
    void invalidate(const Rect& rect);  // part of it
    const Rect& dirtyRect() const { return dirty_; }

    // Paints the invalid part into the frame, sends kLayeredPaintMessage (the repainted
    // rectangle and the frame) through dispatch(), and answers the frame for the host to
    // show. With nothing invalid the frame is answered unchanged and no message is sent.
    const Frame& renderFrame();
    const Frame& frame() const { return frame_; }
    const Rect& lastPaintRect() const { return lastPaint_; }

    // ---- 7. Messages and timers -----------------------------------------------------

    // Offers `message` to the filter, the dedicated handler, the custom handler and the
    // kit's default handling, stopping at the first that consumes it. Answers false only
    // when the window has already been destroyed (the message then goes nowhere).
    bool dispatch(Message& message);
    // Queues a message for dispatch from the host's loop.
    void post(Message message);
    void dispatchPosted();
    // Posts kCloseMessage with `code` as wParam.
    void close(std::uint32_t code = 0);

    // Window timers: fire as kTimerMessage with wParam = id, every periodMs. Starting a
    // running id restarts it. False without a host or with a zero period.
    bool setTimer(std::uint32_t id, std::uint32_t periodMs);
    void killTimer(std::uint32_t id);
    // Control timers (Control::setTimer): fire as the "timer" notification.
    bool setTimer(Control* control, std::uint32_t id, std::uint32_t periodMs);
    void killTimer(Control* control, std::uint32_t id);
    void killTimers(Control* control);
    bool hasTimer(const Control* control, std::uint32_t id) const;

    // When the next timer is due on the host clock; nothing without timers.
    std::optional<std::uint64_t> nextTimerDue() const;
    // Fires every timer due at `now`, earliest first (ties in the order they were
    // started), each once; a late timer skips the periods it missed.
    void fireTimers(std::uint64_t now);
    // The host clock in milliseconds (0 before creation).
    std::uint64_t tickCount() const;

    // Notifies the window's handler for `sender`.
    void sendNotify(Control* sender, std::string type, std::uint64_t wParam = 0,
                    std::int64_t lParam = 0);

    // Host conveniences.
    void show(bool visible);
    void minimize();
    void setTitle(const std::string& title);

    // ---- 8. Input from the host -----------------------------------------------------

    void mouseMove(Point p);
    void mouseDown(Point p);  // left button
    void mouseUp(Point p);
    void mouseLeave();
    // Dispatches kKeyDownMessage; unless consumed, the focused control gets the key and
    // Tab / Shift+Tab move the focus to the next / previous tab stop in document order,
    // wrapping around. Tab stops are the controls whose isTabStop() holds and that are
    // visible with all their ancestors, enabled with all their ancestors, take the mouse
    // and have an area; with no focus (or the focus elsewhere) Tab starts at the first
    // (from setTabStart's control, when one is set), Shift+Tab at the one before it.
    void keyDown(std::uint32_t key, std::uint32_t modifiers = 0);
    // Where Tab starts while nothing has the focus: at `control` when it is a tab stop,
    // else at the next stop after it; Shift+Tab then takes the stop before it. Null (the
    // default) starts at the first stop in document order.
    void setTabStart(Control* control) { tabStart_ = control; }
    // The native window gained or lost the keyboard focus.
    void activeChanged(bool active);

private:
    friend class Control;
    friend class LayoutBuilder;

    struct Timer {
        Control* owner;  // null for a window timer
        std::uint32_t id;
        std::uint32_t period;
        std::uint64_t due;
        std::uint64_t order;
    };

    void defaultHandling(Message& message);
    void destroyWindow();
    void resizeClient(Size size);
    void applyScale(int newScale);
    // A control goes away: drop every reference to it and its timers.
    void forgetControl(Control* control);
    // A control (and its descendants) stops taking input: drop hot, capture and focus.
    void releaseInput(Control* control);
    void updateHot(Point p);
    void moveFocus(bool backwards);
    void setFocusVisible(bool visible);
    bool startTimer(Control* owner, std::uint32_t id, std::uint32_t periodMs);
    void stopTimer(Control* owner, std::uint32_t id);
    void releaseFrame();

    Skin& skin_;
    WindowHost* host_ = nullptr;
    bool destroyed_ = false;
    std::unique_ptr<Control> root_;

    FontTable fonts_;
    std::map<std::string, std::string, std::less<>> styles_;
    std::map<std::string, std::string, std::less<>> defaults_;

    Size initialSize_;
    Size minInfo_;
    Size maxInfo_;
    Rect caption_;
    Size roundCorner_;
    bool layered_ = false;
    bool showShadow_ = false;

    Size client_;
    int dpi_ = 96;
    int scale_ = 100;
    bool maximized_ = false;
    bool layoutPending_ = true;

    Rect dirty_;
    Rect lastPaint_;
    std::unique_ptr<FrameBuffer> frameBuffer_;
    Frame frame_;  // the buffer's pixels, or none

    std::deque<Message> posted_;
    std::vector<Timer> timers_;
    std::uint64_t timerOrder_ = 0;

    Control* hot_ = nullptr;
    Control* captured_ = nullptr;
    Control* focus_ = nullptr;
    Control* tabStart_ = nullptr;
    bool focusVisible_ = false;
    Point lastMouse_{-1, -1};
};

}  // namespace kit
