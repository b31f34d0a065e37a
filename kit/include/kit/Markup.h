#pragma once

// The text markup of controls with showhtml="true":
//
//   {c #RRGGBB} ... {/c}   a run drawn in that opaque colour
//   {f ID} ... {/f}        a run drawn with the declared font ID
//
// Runs nest; a closing tag closes the innermost open run of its kind and a closing tag
// with nothing open is dropped. Anything in braces that is not one of these four tags
// (for example "{c red}") is ordinary text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Geometry.h"

namespace kit {

struct TextRun {
    std::string text;
    std::optional<Color> color;  // 0xFFRRGGBB, or the control's text colour when empty
    std::optional<int> fontId;   // or the control's font when empty

    friend bool operator==(const TextRun&, const TextRun&) = default;
};

// Splits marked-up text into runs of equal colour and font; empty runs are left out.
std::vector<TextRun> parseMarkup(std::string_view text);

// The text without its tags, as it is shown.
std::string stripMarkup(std::string_view text);

}  // namespace kit
