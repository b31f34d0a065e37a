#pragma once

#include <string_view>

namespace boosters::detail {

// True when `text` is well-formed UTF-8: no overlong forms, no surrogates (U+D800 to
// U+DFFF), nothing past U+10FFFF, no stray continuation bytes and no truncated sequence.
bool isStrictUtf8(std::string_view text);

}  // namespace boosters::detail
