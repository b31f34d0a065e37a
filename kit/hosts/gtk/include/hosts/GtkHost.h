#pragma once

// GtkHost: shows a kit::Window in a GTK 3 window: undecorated, with an RGBA visual so
// the frame's per-pixel alpha reaches the screen, painted from the kit's frame. Without
// a compositing manager, which alone shows that alpha, a window shape cuts the window to
// the frame's opaque outline instead (renewed when the outline changes).
//
//   - The caption (Window::hitTest) drags the window; buttons in it stay clickable.
//   - The window manager's close request arrives as kCloseMessage; the kit closes the
//     window unless a handler consumes it. run() returns once the window is gone.
//   - Keys arrive as kKeyDownMessage with the kit's key codes; focus changes and the
//     cursor follow the kit. The hot control's tooltip shows after the pointer rests on
//     it, below (or above) the control at the pointer's column, inside the work area of
//     the monitor under the pointer; a press, a key or leaving the control hides it.
//   - The pointer leaving the window, or a modal dialog taking it, leaves no control hot.
//   - Timers run on the GTK main loop, i.e. on the UI thread.
//   - displayDpi() is effectiveDpi() (hosts/WindowGeometry.h): the screen's resolution
//     (Xft.dpi times GDK_DPI_SCALE) times the window's scale factor, clamped to the kit's
//     range; workArea() is the work area (else the geometry) of the window's monitor in
//     device pixels. The frame is rendered at device pixels and shown 1:1, so GDK's
//     scaling of the surface never applies on top. The window fits its scale to both in
//     initWindow() (Window::fitToScreen); when the resolution or the factor changes, or
//     the window lands on another monitor, the host calls Window::fitToScreen again.
//
//   if (!hosts::GtkHost::initialise()) ...          // no display
//   hosts::GtkHost host;
//   MainWindow window(skin);
//   if (!host.open(window, &error)) {
//       hosts::GtkHost::showMessageBox("Error", error.describe());
//   }
//   host.centre();
//   window.show(true);
//   host.run();
//
// Everything here runs on the thread that called initialise().

#include <cstdint>
#include <memory>
#include <string>

#include "kit/LoadError.h"
#include "kit/Window.h"
#include "kit/WindowHost.h"

namespace hosts {

class GtkHost : public kit::WindowHost {
public:
    // Initialises GTK once per process; false when no display can be opened.
    static bool initialise();

    // Names the program to the desktop before initialise(): the Wayland application id and
    // both parts of the X11 WM_CLASS become `id`, so docks and window lists match the
    // window with the desktop file of that name (its StartupWMClass says the same).
    static void setApplicationId(const std::string& id);

    // A modal message box with one OK button, centred on the screen; returns when the
    // user has closed it. Needs initialise().
    static void showMessageBox(const std::string& title, const std::string& text);

    GtkHost();
    ~GtkHost() override;
    GtkHost(const GtkHost&) = delete;
    GtkHost& operator=(const GtkHost&) = delete;

    // Creates the native window (hidden) and the kit window in it.
    bool open(kit::Window& window, kit::LoadError* error = nullptr);
    kit::Window* window() const;
    // The native top-level window (a GtkWindow*) once open() succeeded, else null; for
    // dialogs that must be modal to this window, such as the folder picker.
    void* nativeWindow() const;

    // Moves the window to the centre of the work area of the monitor under the mouse
    // (or the primary monitor).
    void centre();

    // Brings the shown window to the front at another program's request (a second start),
    // restoring it when it is minimised and mapping it again when it was unmapped. The
    // window manager decides whether it may take the focus; `activationToken` is what
    // lets it: the activation token (Wayland) or startup-notification id (X11) that the
    // requester's desktop gave it, which also ends that start's launch feedback. On X11 a
    // request whose id carries no launch time counts as made now. Does nothing before the
    // window is shown or once it is closed.
    void present(const std::string& activationToken);

    // Runs the GTK main loop until the window has been destroyed.
    void run();

    // The top-left corner of the window on the screen, in logical pixels.
    kit::Point position() const;
    // The monitor's scale factor (device pixels per logical pixel).
    int scaleFactor() const;

    // kit::WindowHost
    void invalidate(const kit::Rect& rect) override;
    void resize(kit::Size size) override;
    void wake() override;
    void timersChanged() override;
    int displayDpi() const override;
    kit::Size workArea() const override;
    std::uint64_t nowMs() const override;
    void setCursor(kit::Cursor cursor) override;
    void setTooltip(const std::string& text) override;
    void setTitle(const std::string& title) override;
    void setIcon(std::span<const kit::IconImage> images) override;
    void show(bool visible) override;
    void minimize() override;
    bool isMinimized() const override;
    bool isVisible() const override;
    void destroy() override;

    struct Native;  // GTK objects and signal glue, private to GtkHost.cpp

private:
    std::unique_ptr<Native> native_;
};

}  // namespace hosts
