#pragma once

// Win32Host: shows a kit::Window in a Win32 layered popup: no system frame, a taskbar
// button with the window's title, and the kit's frame (premultiplied BGRA) handed to
// UpdateLayeredWindow, so the frame's per-pixel alpha (the round corners) reaches the
// screen. Windows' own types stay in the source: users of the host see only kit types.
//
//   - The caption (Window::hitTest) answers WM_NCHITTEST with HTCAPTION, so the system
//     drags the window by it; buttons in it stay clickable (HTCLIENT).
//   - WM_CLOSE (the taskbar's close, Alt+F4) arrives as kCloseMessage; the kit closes the
//     window unless a handler consumes it. run() returns once the window is gone.
//   - Keys arrive as kKeyDownMessage with the kit's key codes (Windows' virtual keys);
//     focus changes, minimising and restoring, and the cursor follow the kit. The hot
//     control's tooltip shows after the pointer rests on it, below (or above) the control
//     at the pointer's column, inside the work area of the monitor under the pointer; a
//     press, a key or leaving the control hides it.
//   - Timers are one SetTimer of the window, re-armed for the kit's earliest due timer;
//     posted kit messages are delivered from a message posted to the window. Both
//     therefore also run inside modal loops (message boxes, the folder picker, dragging).
//   - displayDpi() is the DPI of the monitor the window is on (per-monitor aware
//     processes; 96 for the others), clamped to the kit's range; workArea() is that
//     monitor's work area. The window fits its scale to both in initWindow()
//     (Window::fitToScreen). WM_DPICHANGED (a monitor of another DPI) places the window
//     where Windows suggests and fits it again; so do a drag or move onto another
//     monitor, a change of the displays and a change of the work area (the task bar).
//   - Tooltips are pictures the kit draws (kit/Tooltip.h) in the window's fonts, shown in
//     a layered popup.
//
//   if (!hosts::Win32Host::initialise()) ...          // no window station / class
//   hosts::Win32Host host;
//   MainWindow window(skin);
//   if (!host.open(window, &error)) {
//       hosts::Win32Host::showMessageBox("Error", error.describe());
//   }
//   host.centre();
//   window.show(true);
//   host.run();
//
// Everything here runs on the thread that created the window.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "kit/LoadError.h"
#include "kit/Window.h"
#include "kit/WindowHost.h"

namespace hosts {

class Win32Host : public kit::WindowHost {
public:
    // Registers the window classes once per process; false when that fails (no desktop,
    // as in a service). open() calls it too.
    static bool initialise();

    // Names the window class (Windows' name for the kind of window) before initialise().
    static void setApplicationId(const std::string& id);

    // A modal message box with one OK button and the error icon, owned by no window;
    // returns when the user has closed it.
    static void showMessageBox(const std::string& title, const std::string& text);

    Win32Host();
    ~Win32Host() override;
    Win32Host(const Win32Host&) = delete;
    Win32Host& operator=(const Win32Host&) = delete;

    // Creates the native window (hidden) and the kit window in it.
    bool open(kit::Window& window, kit::LoadError* error = nullptr);
    kit::Window* window() const;
    // The native window (an HWND) once open() succeeded and until it is destroyed, else
    // null; for dialogs that must be modal to this window, such as the folder picker.
    void* nativeWindow() const;

    // Moves the window to the centre of the work area of the monitor it is on.
    void centre();

    // Brings the shown window to the front at another program's request (a second start):
    // restores it when it is minimised and makes it the foreground window, or the dialog it
    // has open (the folder picker). Windows grants that only to a process that may set the
    // foreground window: the requester passes its right on with AllowSetForegroundWindow
    // before it asks. Does nothing before the window is shown or once it is closed.
    void present();

    // Runs the message loop until the window has been destroyed.
    void run();

    // The top-left corner of the window on the screen, in pixels.
    kit::Point position() const;

    // How the program was asked to show its window (the show command of wWinMain: a
    // shortcut's "Run: minimised", `start /min`); the first show(true) follows it through
    // firstShowCommand, later ones show the window normally.
    void setShowCommand(int command);
    // The ShowWindow command of the first show for a program started with
    // `startCommand`: the minimised commands minimise without activating, the
    // no-activate ones show without activating, and every other (normal, default,
    // maximised, hidden) shows the window as it is.
    static int firstShowCommand(int startCommand);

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
    // The icon group resource 101 of the program, when it has one, wins over `images`.
    void setIcon(std::span<const kit::IconImage> images) override;
    void show(bool visible) override;
    void minimize() override;
    bool isMinimized() const override;
    bool isVisible() const override;
    void destroy() override;

    struct Native;  // Win32 handles and the window procedure, private to Win32Host.cpp

private:
    std::unique_ptr<Native> native_;
};

}  // namespace hosts
