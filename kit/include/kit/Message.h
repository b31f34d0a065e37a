#pragma once

// Window messages: what the host reports about the window (shown, sized, close
// requested, key pressed, a window timer fired), the layered-paint hook, and messages of
// the program's own (ids from kUserMessage up). Window::dispatch offers each message,
// in this order, to
//
//   1. the message filter (Window::messageFilter),
//   2. the dedicated handler, if the message has one: onSize, onKeyDown, onClose,
//   3. the custom-message handler (Window::handleCustomMessage),
//   4. the kit's default handling,
//
// and stops at the first that answers "consumed" (true). The default handling runs
// only for messages nobody consumed.

#include <cstdint>

#include "kit/Geometry.h"

namespace kit {

struct Frame;

inline constexpr std::uint32_t kSizeMessage = 0x0005;     // see SizeKind
inline constexpr std::uint32_t kCloseMessage = 0x0010;    // the window is asked to close
inline constexpr std::uint32_t kShowMessage = 0x0018;     // shown (wParam 1) or hidden (0)
inline constexpr std::uint32_t kKeyDownMessage = 0x0100;  // wParam key code, lParam modifiers
inline constexpr std::uint32_t kTimerMessage = 0x0113;    // wParam window timer id
inline constexpr std::uint32_t kUserMessage = 0x0400;     // first id of the program's own

// The layered-paint hook: sent with each freshly painted frame before the host shows it.
// `paintRect` is the rectangle that was repainted, `frame` the whole frame; a handler may
// change the frame's pixels inside that rectangle (for example to shape the corners).
inline constexpr std::uint32_t kLayeredPaintMessage = 0x1529;

// wParam of kSizeMessage.
enum class SizeKind : std::uint32_t { Restored = 0, Minimized = 1, Maximized = 2 };

struct Message {
    std::uint32_t id = 0;
    std::uint64_t wParam = 0;
    std::int64_t lParam = 0;
    Size size;                        // kSizeMessage: the new client size
    const Rect* paintRect = nullptr;  // kLayeredPaintMessage
    Frame* frame = nullptr;           // kLayeredPaintMessage
};

}  // namespace kit
