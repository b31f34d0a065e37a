#include "TextPainter.h"

#include <algorithm>
#include <string>

#include "kit/Graphics.h"
#include "kit/Markup.h"
#include "kit/Values.h"

namespace kit {
namespace {

// Font sizes beyond this are treated as a broken layout value and clamped.
constexpr int kMaxFontPixels = 1000;

TextFont textFont(const FontSpec& spec, int scale) {
    TextFont font;
    font.families = spec.familyList();
    font.bold = spec.bold;
    font.italic = spec.italic;
    font.pixels = std::clamp(mulDiv(spec.size, scale, 100), 1, kMaxFontPixels);
    return font;
}

const FontSpec& fontOf(const TextStyle& style, int id) {
    static const FontSpec kBuiltIn;
    return style.fonts ? style.fonts->resolve(id) : kBuiltIn;
}

}  // namespace

TextBlock TextPainter::block(std::string_view text, const TextStyle& style) {
    TextBlock block;
    const FontSpec& base = fontOf(style, style.fontId);
    block.font = textFont(base, style.scale);
    block.color = style.color;
    block.align = style.align;
    block.valign = style.valign;
    block.endEllipsis = style.endEllipsis;
    block.wordBreak = style.wordBreak;
    if (style.markup) {
        for (const TextRun& run : parseMarkup(text)) {
            TextSpan span;
            span.text = run.text;
            span.color = run.color;
            const FontSpec& spec = run.fontId ? fontOf(style, *run.fontId) : base;
            if (run.fontId) {
                span.font = textFont(spec, style.scale);
            }
            span.underline = spec.underline;
            block.spans.push_back(std::move(span));
        }
    } else {
        TextSpan span;
        span.text.assign(text);
        span.underline = base.underline;
        block.spans.push_back(std::move(span));
    }
    return block;
}

Size TextPainter::measure(std::string_view text, const TextStyle& style) {
    return graphics().measureText(block(text, style));
}

void TextPainter::draw(Canvas& canvas, const Rect& box, std::string_view text,
                       const TextStyle& style) {
    if (box.empty() || text.empty() || alphaOf(style.color) == 0) {
        return;
    }
    canvas.drawText(block(text, style), box);
}

}  // namespace kit
