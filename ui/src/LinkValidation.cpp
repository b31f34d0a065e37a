#include "ui/LinkValidation.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "portable/AsciiText.h"
#include "ui/UrlHost.h"

namespace ui {
namespace {

// Decodes one UTF-8 sequence at `pos` and advances past it. Strict: overlong forms,
// surrogates, values above U+10FFFF and truncated sequences give nullopt.
std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() - pos < length) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80) {
            return std::nullopt;
        }
        value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
    }
    pos += length;
    return value;
}

// The Unicode White_Space property. A fixed table rather than iswspace: the C library's
// answer depends on the process locale (the "C" locale knows no character above U+007F)
// and glibc leaves the no-break spaces out.
bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The control characters (general category Cc), as iswcntrl classifies them.
bool isControl(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

bool isValidLinkUrl(const std::string& link) {
    if (link.empty()) {
        return false;
    }
    std::size_t utf16Units = 0;
    for (std::size_t pos = 0; pos < link.size();) {
        const std::optional<char32_t> c = decodeUtf8(link, pos);
        if (!c || isWhiteSpace(*c) || isControl(*c)) {
            return false;
        }
        utf16Units += *c > 0xFFFF ? 2 : 1;
        if (utf16Units > kMaxLinkUtf16Units) {
            return false;
        }
    }
    if (!portable::startsWithIgnoringAsciiCase(link, "https://") &&
        !portable::startsWithIgnoringAsciiCase(link, "http://")) {
        return false;
    }
    const std::optional<std::string> host = ui::urlHost(link);
    return host && !host->empty();
}

}  // namespace ui
