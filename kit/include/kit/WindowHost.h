#pragma once

// What a window needs from the system that shows it. The GTK host (kit/hosts/gtk) and the
// headless host (kit/hosts/headless) implement it; a Window talks to nothing else outside
// the kit. Every call comes from the UI thread.

#include <cstdint>
#include <span>
#include <string>

#include "kit/Geometry.h"

namespace kit {

enum class Cursor { Arrow, Hand };

// One image of a window icon: the bytes of a PNG file of size x size pixels.
struct IconImage {
    int size = 0;
    std::span<const std::uint8_t> png;
};

class WindowHost {
public:
    virtual ~WindowHost() = default;

    // Part of the client area needs painting; the host later calls Window::renderFrame
    // and shows the result.
    virtual void invalidate(const Rect& rect) = 0;

    // The window wants a new client size (DPI change, layout's initial size). Hosts
    // answer with a kSizeMessage carrying the size, as a native resize would.
    virtual void resize(Size size) = 0;

    // Posted messages are waiting; the host calls Window::dispatchPosted soon, from its
    // loop, never from inside this call.
    virtual void wake() = 0;

    // The earliest timer due time changed; the host calls Window::fireTimers at or after
    // Window::nextTimerDue.
    virtual void timersChanged() = 0;

    // The DPI of the screen the window is on (96 at 100 %). A window usually hands it to
    // Window::setDpi in its initWindow().
    virtual int displayDpi() const { return 96; }
    // The work area of the monitor the window is on (the screen less its panels and task
    // bars), in the device pixels the window's frame is drawn in; empty when unknown.
    // Window::fitToScreen keeps the window inside it.
    virtual Size workArea() const { return {}; }

    // Milliseconds of a monotonic clock; the timers run on it.
    virtual std::uint64_t nowMs() const = 0;

    virtual void setCursor(Cursor cursor) = 0;
    virtual void setTooltip(const std::string& text) = 0;  // empty: no tooltip
    virtual void setTitle(const std::string& title) = 0;
    // The window's icon in several sizes (the bytes stay valid while the window lives);
    // hosts that show icons pick the sizes they need. Undecodable images are skipped.
    virtual void setIcon(std::span<const IconImage> images) { (void)images; }

    virtual void show(bool visible) = 0;
    virtual void minimize() = 0;
    virtual bool isMinimized() const = 0;
    virtual bool isVisible() const = 0;

    // The window has been closed; the host takes down its native window. The kit calls
    // Window::onFinalMessage right after.
    virtual void destroy() = 0;
};

}  // namespace kit
