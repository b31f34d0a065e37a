#pragma once

// A notification from a control to its window's handler (Window::notify).
//
//   type      sender                        wParam            when
//   "click"   the button                    0                 left press and release on
//                                                             the same enabled button, or
//                                                             Space / Return on a focused one
//   "timer"   the control whose timer fired the control's      Window::setTimer(control, ...)
//                                           timer id           period elapsed
//   "setfocus" / "killfocus"  the control   0                 keyboard focus moved

#include <cstdint>
#include <string>

namespace kit {

class Control;

inline constexpr const char* kNotifyClick = "click";
inline constexpr const char* kNotifyTimer = "timer";
inline constexpr const char* kNotifySetFocus = "setfocus";
inline constexpr const char* kNotifyKillFocus = "killfocus";

struct Notification {
    std::string type;
    Control* sender = nullptr;
    std::uint64_t wParam = 0;
    std::int64_t lParam = 0;
};

}  // namespace kit
