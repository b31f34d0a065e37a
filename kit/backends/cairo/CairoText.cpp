/*
 * Lays out and draws TextBlocks with pango on cairo. prepare joins the spans into one UTF-8 string
 * with attributes over byte ranges on top of the block's base font. measureText and drawText both
 * call it, then set the width, wrapping and ellipsis from their inputs and read the logical
 * extents. drawText also places the layout inside its box and clips it there.
 */
#include <pango/pangocairo.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "CairoBackend.h"

namespace kit::cairo {
namespace {

// Layouts are GObjects, released by dropping a reference.
struct LayoutDeleter {
    void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LayoutDeleter>;

PangoFontDescription* describe(const TextFont& font) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, font.families.c_str());
    pango_font_description_set_weight(d, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    // Sizes are absolute pixels times PANGO_SCALE, and a size below 1 is raised to 1.
    pango_font_description_set_absolute_size(d, double(std::max(1, font.pixels)) * PANGO_SCALE);
    return d;
}

// A box extent in pango units. The extent is limited first, so the product stays
// within an int for any box.
int pangoUnits(int pixels) {
    static_assert(TextBlock::kMaxExtent <= INT_MAX / PANGO_SCALE);
    // Negative extents become 0, and 100 pixels become 100 × PANGO_SCALE.
    return std::clamp(pixels, 0, TextBlock::kMaxExtent) * PANGO_SCALE;
}

// Fills `layout` with the text of the spans, the base font and the spans' attributes.
void prepare(PangoLayout* layout, const TextBlock& text) {
    PangoFontDescription* baseDesc = describe(text.font);
    pango_layout_set_font_description(layout, baseDesc);
    // The layout keeps a copy of the description, so this one is freed.
    pango_font_description_free(baseDesc);

    PangoAttrList* attrs = pango_attr_list_new();
    std::string shown;
    // Attribute ranges are byte offsets into shown, and the list takes ownership of each
    // attribute.
    auto insert = [&](PangoAttribute* a, std::size_t start, std::size_t end) {
        a->start_index = static_cast<guint>(start);
        a->end_index = static_cast<guint>(end);
        pango_attr_list_insert(attrs, a);
    };
    for (const TextSpan& span : text.spans) {
        // Spans "ab" and "cde" give the second span bytes 2 to 5.
        std::size_t start = shown.size();
        shown += span.text;
        std::size_t end = shown.size();
        if (span.color) {
            Color c = *span.color;
            // Multiplying by 257 widens 8-bit channels to pango's 16 bits, so 255 becomes 65535.
            insert(pango_attr_foreground_new(static_cast<guint16>(redOf(c) * 257),
                                             static_cast<guint16>(greenOf(c) * 257),
                                             static_cast<guint16>(blueOf(c) * 257)),
                   start, end);
        }
        if (span.font) {
            PangoFontDescription* d = describe(*span.font);
            PangoAttribute* a = pango_attr_font_desc_new(d);
            // The attribute holds its own copy of the description.
            pango_font_description_free(d);
            insert(a, start, end);
        }
        if (span.underline) {
            insert(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), start, end);
        }
    }
    if (!g_utf8_validate(shown.data(), static_cast<gssize>(shown.size()), nullptr)) {
        // Layout documents are not checked for valid UTF-8; show the bad bytes as U+FFFD.
        gchar* valid = g_utf8_make_valid(shown.data(), static_cast<gssize>(shown.size()));
        shown = valid;
        g_free(valid);
    }
    // The layout takes its own reference to the attribute list.
    pango_layout_set_text(layout, shown.c_str(), static_cast<int>(shown.size()));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
}

}  // namespace

Size measureText(const TextBlock& text, int wrapWidth) {
    // A context for measuring only: the font map and options of an image surface.
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
    ContextPtr cr(cairo_create(surface.get()));
    LayoutPtr layout(pango_cairo_create_layout(cr.get()));
    prepare(layout.get(), text);
    // A wrap width of 0 or less means the text is measured as one line at its full width.
    if (wrapWidth > 0) {
        // As drawText wraps a wordBreak block.
        pango_layout_set_width(layout.get(),
                               pangoUnits(std::min(wrapWidth, TextBlock::kMaxExtent)));
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    } else {
        pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
    }
    PangoRectangle logical;
    // Returns the logical extents, which include line spacing, the same extents drawText places
    // by.
    pango_layout_get_pixel_extents(layout.get(), nullptr, &logical);
    return {logical.width, logical.height};
}

void drawText(cairo_t* cr, const TextBlock& text, const Rect& box) {
    // Draws nothing for an empty box, no spans, or a fully transparent base colour.
    if (box.empty() || text.spans.empty() || alphaOf(text.color) == 0) {
        return;
    }
    LayoutPtr owned(pango_cairo_create_layout(cr));
    PangoLayout* layout = owned.get();
    prepare(layout, text);
    // When limited, pango itself sets the line width and applies the alignment.
    bool limited = text.wordBreak || text.endEllipsis;
    // Lines are laid out to at most kMaxExtent pixels: a wider box keeps the text where
    // its alignment puts it inside the box, on a line of the largest width.
    int width = box.width();
    double left = box.left;
    if (limited && width > TextBlock::kMaxExtent) {
        // The unused width, spare, is split by alignment: centred text moves right by half of it,
        // and right-aligned text by all of it.
        double spare = double(width) - TextBlock::kMaxExtent;
        left += text.align == TextAlign::Center  ? spare / 2.0
                : text.align == TextAlign::Right ? spare
                                                 : 0.0;
        width = TextBlock::kMaxExtent;
    }
    if (text.wordBreak) {
        pango_layout_set_width(layout, pangoUnits(width));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        if (text.endEllipsis) {
            // The height limit applies only to wrapped text, so pango ellipsizes the last line
            // that fits the box.
            pango_layout_set_height(layout, pangoUnits(box.height()));
            pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        }
    } else {
        // Newlines do not start new lines, so the text stays on one line, cut to the width only
        // when endEllipsis is set.
        pango_layout_set_single_paragraph_mode(layout, TRUE);
        if (text.endEllipsis) {
            pango_layout_set_width(layout, pangoUnits(width));
            pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        }
    }
    PangoAlignment alignment = text.align == TextAlign::Center  ? PANGO_ALIGN_CENTER
                               : text.align == TextAlign::Right ? PANGO_ALIGN_RIGHT
                                                                : PANGO_ALIGN_LEFT;
    pango_layout_set_alignment(layout, alignment);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    double x = left;
    // Without a width, pango's alignment has nothing to act on.
    if (!limited) {
        // One unlimited line: place it ourselves, so it may also overflow to the left.
        if (text.align == TextAlign::Center) {
            // A box with left 0 and width 100 and text 140 wide gives x = −20.
            x = box.left + (double(box.width()) - logical.width) / 2.0;
        } else if (text.align == TextAlign::Right) {
            x = double(box.right) - logical.width;
        }
        // Removes pango's own offset of the logical rectangle.
        x -= logical.x;
    }
    double y = box.top;
    if (text.valign == TextVAlign::Center) {
        // A box with top 10 and height 30 and a logical height of 20 gives y = 15.
        y = box.top + (double(box.height()) - logical.height) / 2.0;
    } else if (text.valign == TextVAlign::Bottom) {
        y = double(box.bottom) - logical.height;
    }
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, box.left, box.top, box.width(), box.height());
    // Text that overflows is cut at the edges of the box; the restore undoes the clip and the
    // source.
    cairo_clip(cr);
    cairo_set_source_rgba(cr, redOf(text.color) / 255.0, greenOf(text.color) / 255.0,
                          blueOf(text.color) / 255.0, alphaOf(text.color) / 255.0);
    // The layout starts on a whole pixel, with its logical top at y.
    cairo_move_to(cr, std::round(x), std::round(y) - logical.y);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
}

}  // namespace kit::cairo
