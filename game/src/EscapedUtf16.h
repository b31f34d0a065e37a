#pragma once

// UTF-16 for text that should be UTF-8 but may hold any bytes (a Linux file name can).
//
// Valid UTF-8 sequences become their UTF-16 as usual. Every byte that is not part of a
// valid sequence (always 0x80 to 0xFF) becomes the lone low surrogate U+DC00 + byte, that
// is U+DC80 to U+DCFF. Valid UTF-16 never holds a lone surrogate, so no text that is valid
// UTF-8 changes its form, and files written before this escape read exactly as they did.
//
// Reading undoes the escape only for units that this writer could have produced: the
// units are decoded (pairs as usual, a lone U+DC80..U+DCFF as its byte) and then encoded
// again, and anything that does not come back unit for unit is refused. So a file written
// by another program with stray surrogates never turns into some other text: U+DCC3
// U+DCA9, say, would decode to the valid UTF-8 for "é", which this writer would have
// written as U+00E9, and is refused; so is any other lone surrogate.

#include <optional>
#include <string>
#include <string_view>

namespace game {

// Never fails: every byte string has an escaped form.
std::u16string toEscapedUtf16(std::string_view bytes);

// The bytes whose escaped form `units` is; nullopt when there are none.
std::optional<std::string> fromEscapedUtf16(std::u16string_view units);

}  // namespace game
