#include "kit/Tooltip.h"

#include <algorithm>

#include "TextPainter.h"
#include "kit/Window.h"

namespace kit {

std::unique_ptr<FrameBuffer> renderTooltip(const Window& window, std::string_view text) {
    if (text.empty()) {
        return nullptr;
    }
    TextStyle style;
    style.fonts = &window.fonts();
    style.scale = window.scale();
    style.color = TooltipLook::kTextColor;
    style.valign = TextVAlign::Top;
    const int maxWidth = std::max(1, window.scaled(TooltipLook::kMaxTextWidth));
    Size textSize = TextPainter::measure(text, style);
    if (textSize.width > maxWidth) {
        style.wordBreak = true;
        textSize = graphics().measureText(TextPainter::block(text, style), maxWidth);
        textSize.width = std::min(textSize.width, maxWidth);
    }
    const int padX = window.scaled(TooltipLook::kPaddingX);
    const int padY = window.scaled(TooltipLook::kPaddingY);
    const Size size{textSize.width + 2 * padX, textSize.height + 2 * padY};
    std::unique_ptr<FrameBuffer> buffer = graphics().createFrame(size);
    if (!buffer) {
        return nullptr;
    }
    {
        std::unique_ptr<Canvas> canvas = buffer->canvas();
        if (!canvas) {
            return nullptr;
        }
        const Rect all{0, 0, size.width, size.height};
        const int line = std::max(1, window.scaled(1));
        canvas->fillRect(all, TooltipLook::kBorder);
        canvas->fillRect(all.deflated({line, line, line, line}), TooltipLook::kBackground);
        // A wrapped text gets the box it was measured for, so that it breaks the same way.
        const Rect box{padX, padY, padX + textSize.width, padY + textSize.height};
        TextPainter::draw(*canvas, box, text, style);
    }
    return buffer;
}

}  // namespace kit
