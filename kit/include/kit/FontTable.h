#pragma once

// The fonts a layout declares, by id. A text that names no font, or a font id that is
// not declared, uses the default font: the one declared with default="true", else the
// first declared, else a built-in 12-pixel regular font.
//
// Sizes are the character height in pixels at 96 DPI. The face is tried first; the CJK
// faces installed with the program (WenQuanYi Micro Hei, Noto Sans CJK SC) follow it in
// the fallback list, so "Microsoft Yahei" resolves to them on Linux.

#include <map>
#include <string>

namespace kit {

struct FontSpec {
    std::string face = "Microsoft Yahei";
    int size = 12;
    bool bold = false;
    bool underline = false;
    bool italic = false;

    // The family list handed to the text engine: the face, then the fallbacks.
    std::string familyList() const;
};

class FontTable {
public:
    void add(int id, FontSpec spec, bool isDefault);
    void clear();

    // The font for `id`: declared, or the default font.
    const FontSpec& resolve(int id) const;
    const FontSpec& defaultFont() const;
    bool declared(int id) const { return fonts_.count(id) != 0; }

    static constexpr int kNoFont = -1;

private:
    std::map<int, FontSpec> fonts_;
    int defaultId_ = kNoFont;
    FontSpec builtIn_;
};

}  // namespace kit
