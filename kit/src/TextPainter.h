#pragma once

// Turns a label's text and style into a text block for the canvas (markup runs, fonts
// from the font table at the kit scale) and measures or draws it. Private to the kit.

#include <string_view>

#include "kit/Canvas.h"
#include "kit/FontTable.h"
#include "kit/Geometry.h"

namespace kit {

struct TextStyle {
    const FontTable* fonts = nullptr;
    int fontId = FontTable::kNoFont;
    int scale = 100;
    Color color = 0xFF000000;
    TextAlign align = TextAlign::Left;
    TextVAlign valign = TextVAlign::Center;
    bool endEllipsis = false;
    bool wordBreak = false;
    bool markup = false;
};

class TextPainter {
public:
    // The block the canvas sets for `text` in `style`.
    static TextBlock block(std::string_view text, const TextStyle& style);

    // The logical size of `text` set on one line (ignoring wordBreak and endEllipsis).
    static Size measure(std::string_view text, const TextStyle& style);

    // Draws `text` inside `box`, clipped to it.
    static void draw(Canvas& canvas, const Rect& box, std::string_view text,
                     const TextStyle& style);
};

}  // namespace kit
