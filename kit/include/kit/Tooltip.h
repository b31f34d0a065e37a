#pragma once

// Tooltips drawn by the kit, for hosts that show a tooltip in a popup of their own: the
// text is set by the kit's text engine in the window's default font at the window's
// scale, so it has the window's glyphs (Chinese included) whatever fonts the system's
// own tooltips use.
//
//   +--------------------------------+   kBackground, a kBorder line of one layout pixel
//   |  D:\QUILLA Games\苍澜之冠2\VESK2  |   kPadding around the text, in kTextColor
//   +--------------------------------+
//
// A text wider than kMaxTextWidth is broken into lines of at most that width.

#include <memory>
#include <string_view>

#include "kit/Geometry.h"
#include "kit/Graphics.h"

namespace kit {

class Window;

struct TooltipLook {
    // Layout pixels at 100 %, scaled with the window.
    static constexpr int kPaddingX = 8;
    static constexpr int kPaddingY = 4;
    static constexpr int kMaxTextWidth = 420;
    static constexpr Color kBackground = 0xFF1E1E24;
    static constexpr Color kBorder = 0xFF4A4A55;
    static constexpr Color kTextColor = 0xFFFFFFFF;
};

// The tooltip for `text` as `window` shows it, as an opaque frame just large enough for
// it; null for an empty text (or when no frame can be had).
std::unique_ptr<FrameBuffer> renderTooltip(const Window& window, std::string_view text);

}  // namespace kit
