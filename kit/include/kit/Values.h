#pragma once

// Parsers for the attribute values of the layout dialect. Each one answers nothing for
// malformed input, so a bad value leaves the attribute unset instead of half-applied.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/Geometry.h"
#include "portable/AsciiText.h"
#include "portable/IntMath.h"

namespace kit {

// "#AARRGGBB": '#' and exactly eight hexadecimal digits, alpha first.
std::optional<Color> parseColor(std::string_view text);

// The largest magnitude a layout number may have. No measure, offset or id comes near it,
// and it keeps sums of many such numbers, scaled with the DPI, far inside int.
inline constexpr int kMaxLayoutNumber = 1'000'000;

// A decimal integer with an optional sign, surrounding blanks allowed; nothing else. A
// number beyond +-kMaxLayoutNumber is refused like a malformed one.
std::optional<int> parseInt(std::string_view text);

// "true" or "false" (any case).
std::optional<bool> parseBool(std::string_view text);

// Up to four comma-separated integers as left, top, right, bottom; missing trailing
// numbers are 0 ("0,2" is 0,2,0,0). Any malformed number refuses the whole value.
std::optional<Rect> parseRect(std::string_view text);

// "w,h": exactly two integers.
std::optional<Size> parseSize(std::string_view text);

// An attribute list as a style or a tag default carries it: name="value" pairs separated
// by blanks, values in double or single quotes. Malformed tails are dropped.
std::vector<std::pair<std::string, std::string>> parseAttributeList(std::string_view text);

// ASCII lower-case copy; the kit compares package paths and some names without case.
using portable::toLowerAscii;

// True when both texts are equal ignoring ASCII case.
constexpr bool equalsNoCase(std::string_view a, std::string_view b) {
    return portable::equalsIgnoringAsciiCase(a, b);
}

// Rounds number * numerator / denominator to the nearest integer, halves away from zero,
// the way the kit scales every layout size with the DPI (-1 for a zero denominator).
using portable::mulDiv;

}  // namespace kit
