#include "TextPainter.h"

#include <pango/pangocairo.h>

#include <cmath>
#include <string>

#include "kit/Drawing.h"
#include "kit/Markup.h"
#include "kit/Values.h"

namespace kit {
namespace {

// Font sizes beyond this are treated as a broken layout value and clamped.
constexpr int kMaxFontPixels = 1000;

PangoFontDescription* describe(const FontSpec& spec, int scale) {
    PangoFontDescription* d = pango_font_description_new();
    std::string families = spec.familyList();
    pango_font_description_set_family(d, families.c_str());
    pango_font_description_set_weight(d, spec.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d, spec.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    int pixels = std::clamp(mulDiv(spec.size, scale, 100), 1, kMaxFontPixels);
    pango_font_description_set_absolute_size(d, double(pixels) * PANGO_SCALE);
    return d;
}

const FontSpec& fontOf(const TextStyle& style, int id) {
    static const FontSpec kBuiltIn;
    return style.fonts ? style.fonts->resolve(id) : kBuiltIn;
}

// Fills `layout` with the text, its base font and, for marked-up text, the runs.
void prepare(PangoLayout* layout, std::string_view text, const TextStyle& style) {
    const FontSpec& base = fontOf(style, style.fontId);
    PangoFontDescription* baseDesc = describe(base, style.scale);
    pango_layout_set_font_description(layout, baseDesc);
    pango_font_description_free(baseDesc);

    PangoAttrList* attrs = pango_attr_list_new();
    std::string shown;
    auto addUnderline = [&](std::size_t start, std::size_t end) {
        PangoAttribute* a = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
        a->start_index = static_cast<guint>(start);
        a->end_index = static_cast<guint>(end);
        pango_attr_list_insert(attrs, a);
    };
    if (style.markup) {
        for (const TextRun& run : parseMarkup(text)) {
            std::size_t start = shown.size();
            shown += run.text;
            std::size_t end = shown.size();
            if (run.color) {
                Color c = *run.color;
                PangoAttribute* a = pango_attr_foreground_new(
                    static_cast<guint16>(redOf(c) * 257), static_cast<guint16>(greenOf(c) * 257),
                    static_cast<guint16>(blueOf(c) * 257));
                a->start_index = static_cast<guint>(start);
                a->end_index = static_cast<guint>(end);
                pango_attr_list_insert(attrs, a);
            }
            const FontSpec& spec = run.fontId ? fontOf(style, *run.fontId) : base;
            if (run.fontId) {
                PangoFontDescription* d = describe(spec, style.scale);
                PangoAttribute* a = pango_attr_font_desc_new(d);
                pango_font_description_free(d);
                a->start_index = static_cast<guint>(start);
                a->end_index = static_cast<guint>(end);
                pango_attr_list_insert(attrs, a);
            }
            if (spec.underline) {
                addUnderline(start, end);
            }
        }
    } else {
        shown.assign(text);
        if (base.underline) {
            addUnderline(0, shown.size());
        }
    }
    if (!g_utf8_validate(shown.data(), static_cast<gssize>(shown.size()), nullptr)) {
        // Layout documents are not checked for valid UTF-8; show the bad bytes as U+FFFD.
        gchar* valid = g_utf8_make_valid(shown.data(), static_cast<gssize>(shown.size()));
        shown = valid;
        g_free(valid);
    }
    pango_layout_set_text(layout, shown.c_str(), static_cast<int>(shown.size()));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
}

}  // namespace

Size TextPainter::measure(std::string_view text, const TextStyle& style) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    prepare(layout, text, style);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return {logical.width, logical.height};
}

void TextPainter::draw(cairo_t* cr, const Rect& box, std::string_view text,
                       const TextStyle& style) {
    if (box.empty() || text.empty() || alphaOf(style.color) == 0) {
        return;
    }
    PangoLayout* layout = pango_cairo_create_layout(cr);
    prepare(layout, text, style);
    bool limited = style.wordBreak || style.endEllipsis;
    if (style.wordBreak) {
        pango_layout_set_width(layout, box.width() * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        if (style.endEllipsis) {
            pango_layout_set_height(layout, box.height() * PANGO_SCALE);
            pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        }
    } else {
        pango_layout_set_single_paragraph_mode(layout, TRUE);
        if (style.endEllipsis) {
            pango_layout_set_width(layout, box.width() * PANGO_SCALE);
            pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        }
    }
    PangoAlignment alignment = style.align == TextAlign::Center  ? PANGO_ALIGN_CENTER
                               : style.align == TextAlign::Right ? PANGO_ALIGN_RIGHT
                                                                 : PANGO_ALIGN_LEFT;
    pango_layout_set_alignment(layout, alignment);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    double x = box.left;
    if (!limited) {
        // One unlimited line: place it ourselves, so it may also overflow to the left.
        if (style.align == TextAlign::Center) {
            x = box.left + (box.width() - logical.width) / 2.0;
        } else if (style.align == TextAlign::Right) {
            x = box.right - logical.width;
        }
        x -= logical.x;
    }
    double y = box.top;
    if (style.valign == TextVAlign::Center) {
        y = box.top + (box.height() - logical.height) / 2.0;
    } else if (style.valign == TextVAlign::Bottom) {
        y = box.bottom - logical.height;
    }
    cairo_save(cr);
    cairo_rectangle(cr, box.left, box.top, box.width(), box.height());
    cairo_clip(cr);
    setSourceColor(cr, style.color);
    cairo_move_to(cr, std::round(x), std::round(y) - logical.y);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
}

}  // namespace kit
