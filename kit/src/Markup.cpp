#include "kit/Markup.h"

#include "kit/Values.h"

namespace kit {
namespace {

// Recognises one tag at the start of `s` ("{...}"); answers its length or 0.
struct Tag {
    enum Kind { None, OpenColor, CloseColor, OpenFont, CloseFont } kind = None;
    std::size_t length = 0;
    Color color = 0;
    int fontId = 0;
};

Tag readTag(std::string_view s) {
    Tag tag;
    if (s.empty() || s.front() != '{') {
        return tag;
    }
    std::size_t close = s.find('}');
    if (close == std::string_view::npos) {
        return tag;
    }
    std::string_view body = s.substr(1, close - 1);
    if (body == "/c") {
        tag.kind = Tag::CloseColor;
    } else if (body == "/f") {
        tag.kind = Tag::CloseFont;
    } else if (body.size() == 9 && body.substr(0, 3) == "c #") {
        std::optional<Color> rgb = parseColor("#FF" + std::string(body.substr(3)));
        if (!rgb) {
            return tag;
        }
        tag.kind = Tag::OpenColor;
        tag.color = *rgb;
    } else if (body.size() > 2 && body.substr(0, 2) == "f ") {
        std::optional<int> id = parseInt(body.substr(2));
        if (!id) {
            return tag;
        }
        tag.kind = Tag::OpenFont;
        tag.fontId = *id;
    } else {
        return tag;
    }
    tag.length = close + 1;
    return tag;
}

}  // namespace

std::vector<TextRun> parseMarkup(std::string_view text) {
    std::vector<TextRun> runs;
    std::vector<Color> colors;
    std::vector<int> fonts;
    std::string current;
    auto flush = [&] {
        if (current.empty()) {
            return;
        }
        TextRun run;
        run.text = std::move(current);
        if (!colors.empty()) {
            run.color = colors.back();
        }
        if (!fonts.empty()) {
            run.fontId = fonts.back();
        }
        if (!runs.empty() && runs.back().color == run.color && runs.back().fontId == run.fontId) {
            runs.back().text += run.text;
        } else {
            runs.push_back(std::move(run));
        }
        current.clear();
    };
    std::size_t i = 0;
    while (i < text.size()) {
        Tag tag = readTag(text.substr(i));
        if (tag.kind == Tag::None) {
            current.push_back(text[i++]);
            continue;
        }
        flush();
        switch (tag.kind) {
            case Tag::OpenColor:
                colors.push_back(tag.color);
                break;
            case Tag::CloseColor:
                if (!colors.empty()) {
                    colors.pop_back();
                }
                break;
            case Tag::OpenFont:
                fonts.push_back(tag.fontId);
                break;
            case Tag::CloseFont:
                if (!fonts.empty()) {
                    fonts.pop_back();
                }
                break;
            case Tag::None:
                break;
        }
        i += tag.length;
    }
    flush();
    return runs;
}

std::string stripMarkup(std::string_view text) {
    std::string out;
    for (const TextRun& run : parseMarkup(text)) {
        out += run.text;
    }
    return out;
}

}  // namespace kit
