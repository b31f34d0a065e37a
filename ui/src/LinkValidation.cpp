#include "ui/LinkValidation.h"

#include <optional>
#include <string>

#include "platform/TextCodec.h"
#include "portable/AsciiText.h"
#include "ui/UrlHost.h"

namespace ui {
namespace {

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
    // Every white-space and control character lies in the basic plane, so testing the
    // UTF-16 units is enough; the halves of a surrogate pair are neither.
    const std::optional<std::u16string> units = platform::text::utf8ToUtf16(link);
    if (!units || units->size() > kMaxLinkUtf16Units) {
        return false;
    }
    for (const char16_t unit : *units) {
        if (isWhiteSpace(unit) || isControl(unit)) {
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
