#include "kit/ImageDescription.h"

#include "kit/Values.h"

namespace kit {

std::optional<ImageDescription> ImageDescription::parse(std::string_view text) {
    ImageDescription d;
    if (text.find('=') == std::string_view::npos) {
        // A bare path: trim it and take it as the file.
        while (!text.empty() && text.front() == ' ') {
            text.remove_prefix(1);
        }
        while (!text.empty() && text.back() == ' ') {
            text.remove_suffix(1);
        }
        if (text.empty()) {
            return std::nullopt;
        }
        d.file = std::string(text);
        return d;
    }
    for (const auto& [key, value] : parseAttributeList(text)) {
        if (key == "file") {
            d.file = value;
        } else if (key == "size") {
            if (auto s = parseSize(value); s && s->width >= 0 && s->height >= 0) {
                d.size = *s;
            }
        } else if (key == "padding") {
            if (auto r = parseRect(value)) {
                d.padding = *r;
            }
        } else if (key == "align") {
            std::string_view rest = value;
            while (!rest.empty()) {
                std::size_t bar = rest.find('|');
                std::string_view word = rest.substr(0, bar);
                if (word == "left") {
                    d.halign = HAlign::Left;
                } else if (word == "center") {
                    d.halign = HAlign::Center;
                } else if (word == "right") {
                    d.halign = HAlign::Right;
                } else if (word == "top") {
                    d.valign = VAlign::Top;
                } else if (word == "vcenter") {
                    d.valign = VAlign::Center;
                } else if (word == "bottom") {
                    d.valign = VAlign::Bottom;
                }
                if (bar == std::string_view::npos) {
                    break;
                }
                rest.remove_prefix(bar + 1);
            }
        }
    }
    if (d.file.empty()) {
        return std::nullopt;
    }
    return d;
}

Rect ImageDescription::destination(const Rect& control, int scale) const {
    if (!size) {
        return control;
    }
    int w = mulDiv(size->width, scale, 100);
    int h = mulDiv(size->height, scale, 100);
    int x = control.left;
    int y = control.top;
    switch (halign) {
        case HAlign::Left:
            break;
        case HAlign::Center:
            x = control.left + (control.width() - w) / 2;
            break;
        case HAlign::Right:
            x = control.right - w;
            break;
    }
    switch (valign) {
        case VAlign::Top:
            break;
        case VAlign::Center:
            y = control.top + (control.height() - h) / 2;
            break;
        case VAlign::Bottom:
            y = control.bottom - h;
            break;
    }
    x += mulDiv(padding.left - padding.right, scale, 100);
    y += mulDiv(padding.top - padding.bottom, scale, 100);
    return Rect{x, y, x + w, y + h};
}

Rect ImageDescription::visiblePart(const Rect& control, int scale) const {
    Rect d = destination(control, scale);
    d.right = std::min(d.right, control.right);
    d.bottom = std::min(d.bottom, control.bottom);
    return d;
}

bool ImageDescription::isVector() const {
    return file.size() >= 4 && equalsNoCase(std::string_view(file).substr(file.size() - 4), ".svg");
}

}  // namespace kit
