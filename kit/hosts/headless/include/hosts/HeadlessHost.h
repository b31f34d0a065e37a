#pragma once

// HeadlessHost: shows a kit::Window without a display. Frames are rendered into memory
// (and can be written as PNG), input is synthetic, and time stands still until advance()
// moves it, firing the window's timers in due order. Posted messages are delivered by
// pump(), which every input call and advance() run at their end.
//
//   hosts::HeadlessHost host;
//   MyWindow window(skin);
//   if (!host.open(window, &error)) ...
//   host.click(100, 20);                 // press and release
//   host.advance(3000);                  // timers due within 3 s fire, in order
//   const kit::Frame& frame = host.render();

#include <cstdint>
#include <filesystem>
#include <string>

#include "kit/LoadError.h"
#include "kit/Window.h"
#include "kit/WindowHost.h"

namespace hosts {

class HeadlessHost : public kit::WindowHost {
public:
    HeadlessHost() = default;
    ~HeadlessHost() override = default;

    // Creates `window` in this host (kit::Window::create). The window must outlive the
    // host's use of it.
    bool open(kit::Window& window, kit::LoadError* error = nullptr);
    kit::Window* window() const { return window_; }

    // Paints what is invalid and "shows" the frame; framesShown() counts the frames
    // that were painted.
    const kit::Frame& render();
    bool savePng(const std::filesystem::path& path);
    int framesShown() const { return framesShown_; }

    // Input, in client pixels.
    void mouseMove(int x, int y);
    void mouseDown(int x, int y);
    void mouseUp(int x, int y);
    void click(int x, int y);  // move, press and release at one point
    void mouseLeave();
    void key(std::uint32_t key, std::uint32_t modifiers = 0);
    void setActive(bool active);
    // The window manager's close button: offers kCloseMessage to the window.
    void requestClose();
    // Restores a minimised window (kSizeMessage Restored, then kShowMessage).
    void restore();

    // The DPI the host reports as the screen's (96 unless set).
    void setDisplayDpi(int dpi) { displayDpi_ = dpi; }
    int displayDpi() const override { return displayDpi_; }
    // The work area the host reports, in device pixels (empty, i.e. unknown, unless set).
    void setWorkArea(kit::Size area) { workArea_ = area; }
    kit::Size workArea() const override { return workArea_; }

    // Time.
    void advance(std::uint64_t ms);
    std::uint64_t now() const { return now_; }
    void pump();

    // What the window asked of its host.
    kit::Size size() const { return size_; }
    const std::string& title() const { return title_; }
    const std::string& tooltip() const { return tooltip_; }
    kit::Cursor cursor() const { return cursor_; }
    bool destroyed() const { return destroyed_; }

    // kit::WindowHost
    void invalidate(const kit::Rect& rect) override;
    void resize(kit::Size size) override;
    void wake() override { wakeRequested_ = true; }
    void timersChanged() override {}
    std::uint64_t nowMs() const override { return now_; }
    void setCursor(kit::Cursor cursor) override { cursor_ = cursor; }
    void setTooltip(const std::string& text) override { tooltip_ = text; }
    void setTitle(const std::string& title) override { title_ = title; }
    void show(bool visible) override;
    void minimize() override;
    bool isMinimized() const override { return minimized_; }
    bool isVisible() const override { return visible_ && !destroyed_; }
    void destroy() override;

private:
    bool live() const { return window_ && !destroyed_; }

    kit::Window* window_ = nullptr;
    std::uint64_t now_ = 0;
    kit::Size size_;
    std::string title_;
    std::string tooltip_;
    kit::Cursor cursor_ = kit::Cursor::Arrow;
    bool visible_ = false;
    bool minimized_ = false;
    bool destroyed_ = false;
    bool wakeRequested_ = false;
    int framesShown_ = 0;
    int displayDpi_ = 96;
    kit::Size workArea_;
};

}  // namespace hosts
