#pragma once

// Strict conversions between UTF-8 and UTF-16. Invalid input (overlong forms, surrogates
// in UTF-8, lone surrogates in UTF-16, code points above U+10FFFF) is an error, never
// replaced or passed through.

#include <optional>
#include <string>
#include <string_view>

namespace platform::text {

bool isValidUtf8(std::string_view text);

std::optional<std::u16string> utf8ToUtf16(std::string_view text);

std::optional<std::string> utf16ToUtf8(std::u16string_view text);

// Appends one code point (at most U+10FFFF, no surrogate) in UTF-8.
void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace platform::text
