#pragma once

// Input events as a control receives them from its window (Control::onEvent). Mouse
// positions are window client pixels. Key codes follow the virtual-key numbering the
// layouts and handlers were written against; hosts translate their own key symbols.

#include <cstdint>

#include "kit/Geometry.h"

namespace kit {

enum class EventType {
    MouseEnter,  // the mouse came over the control
    MouseLeave,  // the mouse left it (or it stopped being the hot control)
    MouseMove,   // over the control, or anywhere while the control holds the capture
    ButtonDown,  // left button pressed over the control; it now holds the capture
    ButtonUp,    // left button released; sent to the control that holds the capture
    SetFocus,    // the control became the keyboard focus
    KillFocus,   // it lost the keyboard focus
    KeyDown,     // a key pressed while the control has the focus
    Timer,       // one of the control's timers fired; `timerId` says which
};

// Key codes.
inline constexpr std::uint32_t kKeyBack = 0x08;
inline constexpr std::uint32_t kKeyTab = 0x09;
inline constexpr std::uint32_t kKeyReturn = 0x0D;
inline constexpr std::uint32_t kKeyEscape = 0x1B;
inline constexpr std::uint32_t kKeySpace = 0x20;
inline constexpr std::uint32_t kKeyLeft = 0x25;
inline constexpr std::uint32_t kKeyUp = 0x26;
inline constexpr std::uint32_t kKeyRight = 0x27;
inline constexpr std::uint32_t kKeyDown = 0x28;
inline constexpr std::uint32_t kKeyF4 = 0x73;

// Modifier bits of Event::modifiers and of key-down messages.
inline constexpr std::uint32_t kModShift = 0x1;
inline constexpr std::uint32_t kModControl = 0x2;
inline constexpr std::uint32_t kModAlt = 0x4;

struct Event {
    Event() = default;
    explicit Event(EventType t, Point p = {}) : type(t), pos(p) {}

    EventType type = EventType::MouseMove;
    Point pos;                    // mouse events
    std::uint32_t key = 0;        // KeyDown
    std::uint32_t modifiers = 0;  // KeyDown
    std::uint32_t timerId = 0;    // Timer
};

}  // namespace kit
