#pragma once

// One table of byte strings with the strict UTF-8 verdict and, for the valid ones, the
// UTF-16 they decode to. Every reader of UTF-8 text runs it, so they all accept and refuse
// the same bytes.
//
// U+0000 is well-formed UTF-8 and decodes like any other code point; readers that refuse
// it in their values (the remote document, links) do so on top of the codec and test for
// it through `hasNul`. None of the bytes is a JSON quote or backslash, so a case can be put
// between quotes as it is.

#include <string_view>

namespace testsupport {

struct Utf8Case {
    std::string_view name;  // a valid GoogleTest name
    std::string_view bytes;
    bool valid;
    std::u16string_view utf16;  // what `bytes` decodes to; empty when not valid
    bool hasNul;                // valid, but holds U+0000
    bool hasControl;            // valid, but holds a C0 or C1 control character
};

using namespace std::string_view_literals;

inline constexpr Utf8Case kUtf8Cases[] = {
    // Well-formed, one per sequence length and at the edges of each range.
    {"Ascii", "abc"sv, true, u"abc"sv, false, false},
    {"TwoBytesLowest", "\xC2\x80"sv, true, u"\u0080"sv, false, true},
    {"TwoBytesHighest", "\xDF\xBF"sv, true, u"\u07FF"sv, false, false},
    {"ThreeBytesLowest", "\xE0\xA0\x80"sv, true, u"\u0800"sv, false, false},
    {"Chinese", "\xE8\x8B\x8D\xE6\xBE\x9C"sv, true, u"\u82CD\u6F9C"sv, false, false},
    {"BelowSurrogates", "\xED\x9F\xBF"sv, true, u"\uD7FF"sv, false, false},
    {"AboveSurrogates", "\xEE\x80\x80"sv, true, u"\uE000"sv, false, false},
    {"ByteOrderMarkInside", "a\xEF\xBB\xBF"sv, true, u"a\uFEFF"sv, false, false},
    {"NonCharacterFFFF", "\xEF\xBF\xBF"sv, true, u"\uFFFF"sv, false, false},
    {"FourBytesLowest", "\xF0\x90\x80\x80"sv, true, u"\U00010000"sv, false, false},
    {"Emoji", "\xF0\x9F\x98\x80"sv, true, u"\U0001F600"sv, false, false},
    {"HighestCodePoint", "\xF4\x8F\xBF\xBF"sv, true, u"\U0010FFFF"sv, false, false},
    {"NulInside", "a\0b"sv, true, u"a\0b"sv, true, true},
    {"NulAtEnd", "ab\0"sv, true, u"ab\0"sv, true, true},
    {"DeleteCharacter", "\x7F"sv, true, u"\u007F"sv, false, true},

    // Overlong forms.
    {"OverlongSlashTwoBytes", "\xC0\xAF"sv, false, u""sv, false, false},
    {"OverlongNulTwoBytes", "\xC0\x80"sv, false, u""sv, false, false},
    {"OverlongC1Lead", "\xC1\xBF"sv, false, u""sv, false, false},
    {"OverlongThreeBytes", "\xE0\x9F\xBF"sv, false, u""sv, false, false},
    {"OverlongFourBytes", "\xF0\x8F\xBF\xBF"sv, false, u""sv, false, false},

    // Surrogates encoded in UTF-8, alone and as a pair.
    {"LowestSurrogate", "\xED\xA0\x80"sv, false, u""sv, false, false},
    {"HighestSurrogate", "\xED\xBF\xBF"sv, false, u""sv, false, false},
    {"SurrogatePair", "\xED\xA0\xBD\xED\xB8\x80"sv, false, u""sv, false, false},

    // Past U+10FFFF, and lead bytes that can never start a sequence.
    {"Above10FFFF", "\xF4\x90\x80\x80"sv, false, u""sv, false, false},
    {"LeadF5", "\xF5\x80\x80\x80"sv, false, u""sv, false, false},
    {"LeadFF", "\xFF"sv, false, u""sv, false, false},
    {"FiveByteForm", "\xF8\x88\x80\x80\x80"sv, false, u""sv, false, false},

    // Truncated sequences, at the end and followed by more text.
    {"TruncatedTwoBytes", "a\xC3"sv, false, u""sv, false, false},
    {"TruncatedThreeBytes", "\xE8\x8B"sv, false, u""sv, false, false},
    {"TruncatedFourBytes", "\xF0\x9F\x98"sv, false, u""sv, false, false},
    {"TruncatedBeforeAscii", "\xE8\x8Bx"sv, false, u""sv, false, false},
    {"TruncatedBeforeNul", "\xC3\0"sv, false, u""sv, false, false},

    // Continuation bytes without a lead.
    {"StrayContinuation", "\x80"sv, false, u""sv, false, false},
    {"StrayContinuationAfterText", "ab\xBF"sv, false, u""sv, false, false},
    {"ExtraContinuation", "\xC3\xA9\xA9"sv, false, u""sv, false, false},
};

}  // namespace testsupport
