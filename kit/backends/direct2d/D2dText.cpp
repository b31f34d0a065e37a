// Text with DirectWrite. A font's family list is tried in order against the system's
// fonts: the first family installed sets the text, and when none of the list is (the
// skin names a Windows face that Wine lacks) an installed CJK face does. Characters the
// face lacks come from DirectWrite's own fallback.
//
// End ellipses are made here rather than by DirectWrite's trimming, so that a wrapped
// block keeps the lines that fit its box and ends the last of them with the ellipsis.

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "D2dBackend.h"

namespace kit::direct2d {
namespace {

// Faces tried, in order, when no family of a list is installed: the skin's Chinese text
// needs a CJK face above all; then common interface faces.
constexpr const wchar_t* kFallbackFaces[] = {
    L"Microsoft YaHei",
    L"Noto Sans CJK SC",
    L"WenQuanYi Micro Hei",
    L"Source Han Sans SC",
    L"SimSun",
    L"Segoe UI",
    L"Tahoma",
    L"DejaVu Sans",
};

// Generic names of the family lists and the faces they stand for.
constexpr const wchar_t* kSansSerif[] = {L"Segoe UI", L"Tahoma", L"Arial", L"DejaVu Sans",
                                         L"Liberation Sans"};

constexpr wchar_t kEllipsis = 0x2026;

std::wstring wideOf(std::string_view utf8) {
    if (utf8.empty() || utf8.size() > 0x7FFFFFFF) {
        return {};
    }
    // Invalid bytes become U+FFFD.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(std::max(n, 0)), L'\0');
    if (n > 0) {
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    }
    return out;
}

std::wstring trimmed(std::wstring_view s) {
    std::size_t a = s.find_first_not_of(L" \t");
    if (a == std::wstring_view::npos) {
        return {};
    }
    std::size_t b = s.find_last_not_of(L" \t");
    return std::wstring(s.substr(a, b - a + 1));
}

bool installed(IDWriteFontCollection* fonts, const std::wstring& family) {
    UINT32 index = 0;
    BOOL exists = FALSE;
    return fonts && SUCCEEDED(fonts->FindFamilyName(family.c_str(), &index, &exists)) && exists;
}

// The installed family that sets text of the comma-separated list `families`.
std::wstring familyFor(const std::string& families) {
    static std::mutex lock;
    static std::map<std::string, std::wstring> known;
    std::lock_guard<std::mutex> guard(lock);
    auto found = known.find(families);
    if (found != known.end()) {
        return found->second;
    }
    ComPtr<IDWriteFontCollection> fonts;
    if (IDWriteFactory* f = factories().dwrite.get()) {
        f->GetSystemFontCollection(fonts.put(), FALSE);
    }
    std::wstring chosen;
    std::wstring list = wideOf(families);
    std::size_t at = 0;
    while (chosen.empty() && at <= list.size()) {
        std::size_t comma = std::min(list.find(L',', at), list.size());
        std::wstring name = trimmed(std::wstring_view(list).substr(at, comma - at));
        at = comma + 1;
        if (name == L"sans-serif" || name == L"sans") {
            for (const wchar_t* face : kSansSerif) {
                if (installed(fonts.get(), face)) {
                    chosen = face;
                    break;
                }
            }
        } else if (!name.empty() && installed(fonts.get(), name)) {
            chosen = name;
        }
    }
    for (const wchar_t* face : kFallbackFaces) {
        if (!chosen.empty()) {
            break;
        }
        if (installed(fonts.get(), face)) {
            chosen = face;
        }
    }
    if (chosen.empty()) {
        chosen = L"Segoe UI";  // nothing installed is known: let DirectWrite choose
    }
    known.emplace(families, chosen);
    return chosen;
}

// Faces for characters the text's face lacks, in order: the CJK faces, then faces with
// wide coverage of symbols. They are set on those characters before DirectWrite's own
// fallback is asked (which under Wine knows few faces).
constexpr const wchar_t* kCharacterFaces[] = {
    L"Microsoft YaHei", L"Noto Sans CJK SC", L"WenQuanYi Micro Hei", L"Segoe UI",
    L"Segoe UI Symbol", L"DejaVu Sans",      L"Noto Sans Symbols2",  L"Noto Sans Symbols",
};

// Which faces have which characters, asked of the system's fonts once.
class Coverage {
public:
    static Coverage& instance() {
        static Coverage c;
        return c;
    }

    // Whether `family` (an installed one) has the character `cp`.
    bool has(const std::wstring& family, UINT32 cp) {
        std::lock_guard<std::mutex> guard(lock_);
        return hasLocked(family, cp);
    }

    // The first of kCharacterFaces that has `cp`, or nothing.
    std::wstring faceFor(UINT32 cp) {
        std::lock_guard<std::mutex> guard(lock_);
        auto found = faces_.find(cp);
        if (found != faces_.end()) {
            return found->second;
        }
        std::wstring face;
        for (const wchar_t* candidate : kCharacterFaces) {
            if (hasLocked(candidate, cp)) {
                face = candidate;
                break;
            }
        }
        faces_.emplace(cp, face);
        return face;
    }

private:
    Coverage() {
        if (IDWriteFactory* f = factories().dwrite.get()) {
            f->GetSystemFontCollection(fonts_.put(), FALSE);
        }
    }

    bool hasLocked(const std::wstring& family, UINT32 cp) {
        auto it = fonts_ ? faceFonts_.find(family) : faceFonts_.end();
        if (fonts_ && it == faceFonts_.end()) {
            ComPtr<IDWriteFont> font;
            ComPtr<IDWriteFontFamily> fam;
            UINT32 index = 0;
            BOOL exists = FALSE;
            if (FAILED(fonts_->FindFamilyName(family.c_str(), &index, &exists)) || !exists ||
                FAILED(fonts_->GetFontFamily(index, fam.put())) ||
                FAILED(fam->GetFirstMatchingFont(DWRITE_FONT_WEIGHT_NORMAL,
                                                 DWRITE_FONT_STRETCH_NORMAL,
                                                 DWRITE_FONT_STYLE_NORMAL, font.put()))) {
                font.reset();
            }
            it = faceFonts_.emplace(family, font).first;
        }
        BOOL exists = FALSE;
        return it != faceFonts_.end() && it->second &&
               SUCCEEDED(it->second->HasCharacter(cp, &exists)) && exists;
    }

    std::mutex lock_;
    ComPtr<IDWriteFontCollection> fonts_;
    std::map<std::wstring, ComPtr<IDWriteFont>> faceFonts_;
    std::map<UINT32, std::wstring> faces_;
};

// Sets a face that has them on the characters of `text` that the face at their place
// (`faces`, one per UTF-16 unit) lacks.
void coverCharacters(IDWriteTextLayout* layout, const std::wstring& text,
                     const std::vector<const std::wstring*>& faces) {
    Coverage& coverage = Coverage::instance();
    std::size_t i = 0;
    while (i < text.size()) {
        UINT32 cp = text[i];
        std::size_t units = 1;
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            units = 2;
        }
        if (cp > 0x20 && !coverage.has(*faces[i], cp)) {
            std::wstring face = coverage.faceFor(cp);
            if (!face.empty()) {
                layout->SetFontFamilyName(face.c_str(),
                                          {static_cast<UINT32>(i), static_cast<UINT32>(units)});
            }
        }
        i += units;
    }
}

DWRITE_FONT_WEIGHT weightOf(const TextFont& f) {
    return f.bold ? DWRITE_FONT_WEIGHT_BOLD : DWRITE_FONT_WEIGHT_NORMAL;
}

DWRITE_FONT_STYLE styleOf(const TextFont& f) {
    return f.italic ? DWRITE_FONT_STYLE_ITALIC : DWRITE_FONT_STYLE_NORMAL;
}

float sizeOf(const TextFont& f) {
    return static_cast<float>(std::max(1, f.pixels));
}

// The block's text in UTF-16 and where each span's part of it lies.
struct Runs {
    std::wstring text;
    std::vector<DWRITE_TEXT_RANGE> ranges;  // one per span
};

Runs runsOf(const TextBlock& block) {
    Runs runs;
    for (const TextSpan& span : block.spans) {
        auto start = static_cast<UINT32>(runs.text.size());
        runs.text += wideOf(span.text);
        runs.ranges.push_back({start, static_cast<UINT32>(runs.text.size()) - start});
    }
    return runs;
}

struct LayoutSpec {
    float width = float(TextBlock::kMaxExtent);
    float height = float(TextBlock::kMaxExtent);
    bool wrap = false;
    DWRITE_TEXT_ALIGNMENT align = DWRITE_TEXT_ALIGNMENT_LEADING;
};

// `text` (the first `length` units of the block's runs, plus an ellipsis when asked)
// laid out with the block's fonts and, with `target`, its colours.
ComPtr<IDWriteTextLayout> layoutOf(const TextBlock& block, const Runs& runs, std::size_t length,
                                   bool ellipsis, const LayoutSpec& spec,
                                   ID2D1RenderTarget* target) {
    IDWriteFactory* f = factories().dwrite.get();
    if (!f) {
        return {};
    }
    std::wstring text = runs.text.substr(0, length);
    if (ellipsis) {
        text += kEllipsis;
    }
    ComPtr<IDWriteTextFormat> format;
    ComPtr<IDWriteTextLayout> layout;
    if (FAILED(f->CreateTextFormat(familyFor(block.font.families).c_str(), nullptr,
                                   weightOf(block.font), styleOf(block.font),
                                   DWRITE_FONT_STRETCH_NORMAL, sizeOf(block.font), L"zh-cn",
                                   format.put())) ||
        FAILED(f->CreateTextLayout(text.c_str(), static_cast<UINT32>(text.size()), format.get(),
                                   spec.width, spec.height, layout.put()))) {
        return {};
    }
    layout->SetTextAlignment(spec.align);
    layout->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_NEAR);
    // Words wrap; a word longer than the line breaks between characters.
    layout->SetWordWrapping(spec.wrap ? DWRITE_WORD_WRAPPING_EMERGENCY_BREAK
                                      : DWRITE_WORD_WRAPPING_NO_WRAP);
    auto total = static_cast<UINT32>(text.size());
    const std::wstring base = familyFor(block.font.families);
    std::vector<std::wstring> spanFaces(block.spans.size());
    std::vector<const std::wstring*> faces(text.size(), &base);
    for (std::size_t i = 0; i < block.spans.size(); ++i) {
        const TextSpan& span = block.spans[i];
        DWRITE_TEXT_RANGE r = runs.ranges[i];
        if (r.startPosition >= length) {
            break;
        }
        // The ellipsis takes the attributes of the span it ends.
        UINT32 end = std::min<UINT32>(r.startPosition + r.length, static_cast<UINT32>(length));
        if (end == length && ellipsis) {
            end = total;
        }
        r.length = end - r.startPosition;
        if (r.length == 0) {
            continue;
        }
        if (span.font) {
            spanFaces[i] = familyFor(span.font->families);
            std::fill(faces.begin() + r.startPosition, faces.begin() + r.startPosition + r.length,
                      &spanFaces[i]);
            layout->SetFontFamilyName(spanFaces[i].c_str(), r);
            layout->SetFontSize(sizeOf(*span.font), r);
            layout->SetFontWeight(weightOf(*span.font), r);
            layout->SetFontStyle(styleOf(*span.font), r);
        }
        if (span.underline) {
            layout->SetUnderline(TRUE, r);
        }
        if (span.color && target) {
            // A span's colour keeps the block's alpha.
            Color c = (*span.color & 0x00FFFFFFu) | (block.color & 0xFF000000u);
            ComPtr<ID2D1SolidColorBrush> brush;
            if (SUCCEEDED(target->CreateSolidColorBrush(
                    D2D1::ColorF(redOf(c) / 255.0f, greenOf(c) / 255.0f, blueOf(c) / 255.0f,
                                 alphaOf(c) / 255.0f),
                    brush.put()))) {
                layout->SetDrawingEffect(brush.get(), r);
            }
        }
    }
    coverCharacters(layout.get(), text, faces);
    if (spec.wrap) {
        // Without emergency breaks (older DirectWrite) an overlong word would run past
        // the box: break between characters then.
        DWRITE_TEXT_METRICS m{};
        if (SUCCEEDED(layout->GetMetrics(&m)) && m.widthIncludingTrailingWhitespace > spec.width) {
            layout->SetWordWrapping(DWRITE_WORD_WRAPPING_CHARACTER);
        }
    }
    return layout;
}

DWRITE_TEXT_METRICS metricsOf(IDWriteTextLayout* layout) {
    DWRITE_TEXT_METRICS m{};
    if (layout) {
        layout->GetMetrics(&m);
    }
    return m;
}

// How many lines from the top fit in `height` (at least one).
UINT32 linesFitting(IDWriteTextLayout* layout, float height) {
    UINT32 count = 0;
    layout->GetLineMetrics(nullptr, 0, &count);
    std::vector<DWRITE_LINE_METRICS> lines(count);
    if (count == 0 || FAILED(layout->GetLineMetrics(lines.data(), count, &count))) {
        return 1;
    }
    float used = 0;
    UINT32 fit = 0;
    for (const DWRITE_LINE_METRICS& line : lines) {
        used += line.height;
        if (used > height + 0.01f) {
            break;
        }
        ++fit;
    }
    return std::max<UINT32>(fit, 1);
}

// A length of the text that does not split a surrogate pair.
std::size_t wholeUnits(const std::wstring& text, std::size_t n) {
    if (n > 0 && n < text.size() && text[n] >= 0xDC00 && text[n] <= 0xDFFF) {
        return n - 1;
    }
    return n;
}

}  // namespace

Size measureText(const TextBlock& text, int wrapWidth) {
    Runs runs = runsOf(text);
    LayoutSpec spec;
    if (wrapWidth > 0) {
        // As drawText wraps a wordBreak block.
        spec.wrap = true;
        spec.width = static_cast<float>(std::min(wrapWidth, TextBlock::kMaxExtent));
    }
    ComPtr<IDWriteTextLayout> layout = layoutOf(text, runs, runs.text.size(), false, spec, nullptr);
    DWRITE_TEXT_METRICS m = metricsOf(layout.get());
    return {static_cast<int>(std::ceil(m.widthIncludingTrailingWhitespace)),
            static_cast<int>(std::ceil(m.height))};
}

void drawText(ID2D1RenderTarget* target, const TextBlock& text, const Rect& box) {
    if (box.empty() || text.spans.empty() || alphaOf(text.color) == 0) {
        return;
    }
    Runs runs = runsOf(text);
    bool limited = text.wordBreak || text.endEllipsis;
    // Lines are laid out to at most kMaxExtent pixels: a wider box keeps the text where
    // its alignment puts it inside the box, on a line of the largest width.
    int width = box.width();
    double left = box.left;
    if (limited && width > TextBlock::kMaxExtent) {
        double spare = double(width) - TextBlock::kMaxExtent;
        left += text.align == TextAlign::Center  ? spare / 2.0
                : text.align == TextAlign::Right ? spare
                                                 : 0.0;
        width = TextBlock::kMaxExtent;
    }
    LayoutSpec spec;
    spec.wrap = text.wordBreak;
    if (limited) {
        spec.width = static_cast<float>(width);
        spec.align = text.align == TextAlign::Center  ? DWRITE_TEXT_ALIGNMENT_CENTER
                     : text.align == TextAlign::Right ? DWRITE_TEXT_ALIGNMENT_TRAILING
                                                      : DWRITE_TEXT_ALIGNMENT_LEADING;
    }
    ComPtr<IDWriteTextLayout> layout = layoutOf(text, runs, runs.text.size(), false, spec, target);
    if (!layout) {
        return;
    }
    if (text.endEllipsis) {
        // The text fits when its lines do: one line no wider than the box, or (wrapped)
        // the lines that fit the box's height. Otherwise the longest start of the text
        // that fits with an ellipsis after it.
        DWRITE_TEXT_METRICS m = metricsOf(layout.get());
        UINT32 lines = text.wordBreak ? linesFitting(layout.get(), float(box.height())) : 1;
        auto fits = [&](IDWriteTextLayout* l) {
            DWRITE_TEXT_METRICS lm = metricsOf(l);
            return text.wordBreak ? lm.lineCount <= lines
                                  : lm.widthIncludingTrailingWhitespace <= spec.width + 0.01f;
        };
        bool over = text.wordBreak ? m.lineCount > lines
                                   : m.widthIncludingTrailingWhitespace > spec.width + 0.01f;
        if (over) {
            std::size_t low = 0;
            std::size_t high = runs.text.size();
            while (low < high) {
                std::size_t mid = (low + high + 1) / 2;
                ComPtr<IDWriteTextLayout> probe =
                    layoutOf(text, runs, wholeUnits(runs.text, mid), true, spec, nullptr);
                if (probe && fits(probe.get())) {
                    low = mid;
                } else {
                    high = mid - 1;
                }
            }
            std::size_t keep = wholeUnits(runs.text, low);
            // Spaces before the ellipsis are dropped.
            while (keep > 0 && runs.text[keep - 1] == L' ') {
                --keep;
            }
            ComPtr<IDWriteTextLayout> shortened = layoutOf(text, runs, keep, true, spec, target);
            if (shortened) {
                layout = shortened;
            }
        }
    }
    DWRITE_TEXT_METRICS m = metricsOf(layout.get());
    double x = left;
    if (!limited) {
        // One unlimited line: placed here, so that it may also overflow to the left.
        if (text.align == TextAlign::Center) {
            x = box.left + (double(box.width()) - m.widthIncludingTrailingWhitespace) / 2.0;
        } else if (text.align == TextAlign::Right) {
            x = double(box.right) - m.widthIncludingTrailingWhitespace;
        }
    }
    double y = box.top;
    if (text.valign == TextVAlign::Center) {
        y = box.top + (double(box.height()) - m.height) / 2.0;
    } else if (text.valign == TextVAlign::Bottom) {
        y = double(box.bottom) - m.height;
    }
    ComPtr<ID2D1SolidColorBrush> brush;
    if (FAILED(target->CreateSolidColorBrush(
            D2D1::ColorF(redOf(text.color) / 255.0f, greenOf(text.color) / 255.0f,
                         blueOf(text.color) / 255.0f, alphaOf(text.color) / 255.0f),
            brush.put()))) {
        return;
    }
    target->DrawTextLayout(
        D2D1::Point2F(static_cast<float>(std::round(x)), static_cast<float>(std::round(y))),
        layout.get(), brush.get(), D2D1_DRAW_TEXT_OPTIONS_NONE);
}

}  // namespace kit::direct2d
