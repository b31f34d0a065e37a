#include "EscapedUtf16.h"

#include "platform/TextCodec.h"

namespace game {
namespace {

constexpr char16_t kEscapeBase = 0xDC00;
constexpr char16_t kFirstEscape = 0xDC80;
constexpr char16_t kLastEscape = 0xDCFF;

// Length of the UTF-8 sequence that `lead` opens, or 0 when it opens none.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

}  // namespace

std::u16string toEscapedUtf16(std::string_view bytes) {
    std::u16string units;
    units.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = sequenceLength(lead);
        if (length != 0 && i + length <= bytes.size()) {
            // The strict codec refuses overlong forms, surrogates and values past U+10FFFF.
            if (const auto decoded = platform::text::utf8ToUtf16(bytes.substr(i, length))) {
                units += *decoded;
                i += length;
                continue;
            }
        }
        units.push_back(static_cast<char16_t>(kEscapeBase + lead));
        ++i;
    }
    return units;
}

std::optional<std::string> fromEscapedUtf16(std::u16string_view units) {
    std::string bytes;
    bytes.reserve(units.size());
    std::size_t i = 0;
    while (i < units.size()) {
        const char16_t unit = units[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            const char32_t codePoint =
                0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            platform::text::appendUtf8(bytes, codePoint);
            i += 2;
            continue;
        }
        if (unit >= kFirstEscape && unit <= kLastEscape) {
            bytes.push_back(static_cast<char>(unit - kEscapeBase));
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            return std::nullopt;  // a lone surrogate that is no escape
        } else {
            platform::text::appendUtf8(bytes, unit);
        }
        ++i;
    }
    if (toEscapedUtf16(bytes) != units) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace game
