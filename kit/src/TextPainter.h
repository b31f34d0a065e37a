#pragma once

// Sets and measures text with pango for the kit's labels. Private to the kit.

#include <cairo.h>

#include <string_view>

#include "kit/FontTable.h"
#include "kit/Geometry.h"
#include "kit/Label.h"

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
    // The logical size of `text` set on one line (ignoring wordBreak and endEllipsis).
    static Size measure(std::string_view text, const TextStyle& style);

    // Draws `text` inside `box`, clipped to it.
    static void draw(cairo_t* cr, const Rect& box, std::string_view text, const TextStyle& style);
};

}  // namespace kit
