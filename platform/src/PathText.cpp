/*
 * Converts between paths and UTF-8 text and renders any path as UTF-8 for display. On Windows the
 * native form is UTF-16, so conversions go through the codec and fail on malformed UTF-8 or lone
 * surrogates, while displayPath first swaps each lone surrogate for U+FFFD. Elsewhere the native
 * form is bytes, taken and given as they are.
 */
#include "platform/PathText.h"

#include "platform/TextCodec.h"

namespace platform {

#ifdef _WIN32

std::filesystem::path pathFromUtf8(std::string_view text) {
    const auto units = platform::text::utf8ToUtf16(text);
    // Malformed UTF-8 gives an empty path, not an error.
    if (!units) {
        return {};
    }
    return std::filesystem::path(std::wstring(units->begin(), units->end()));
}

std::optional<std::string> utf8FromPath(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();
    return platform::text::utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
}

std::string displayPath(const std::filesystem::path& path) {
    std::u16string units;
    const std::wstring& wide = path.native();
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const char16_t unit = static_cast<char16_t>(wide[i]);
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        // A high surrogate followed by a low one is kept as a pair and i steps past both; any
        // other surrogate becomes U+FFFD, so units holds no lone surrogate and the conversion
        // below succeeds.
        if (high && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
            units.push_back(unit);
            units.push_back(static_cast<char16_t>(wide[++i]));
        } else if (high || low) {
            units.push_back(u'\uFFFD');
        } else {
            units.push_back(unit);
        }
    }
    return platform::text::utf16ToUtf8(units).value_or(std::string());
}

#else

std::filesystem::path pathFromUtf8(std::string_view text) {
    return std::filesystem::path(std::string(text));
}

std::optional<std::string> utf8FromPath(const std::filesystem::path& path) {
    return path.native();
}

std::string displayPath(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    if (platform::text::isValidUtf8(bytes)) {
        return bytes;
    }
    // Each byte that starts no valid sequence is shown as U+FFFD; the rest as they are.
    std::string shown;
    // Each step keeps the shortest valid prefix of one to four bytes: for E2 82 AC the one- and
    // two-byte prefixes fail and three succeed, so all three are copied; for a trailing C3 no
    // prefix fits, so one U+FFFD is written and the scan moves on one byte.
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t length = 1;
        while (length <= 4 && at + length <= bytes.size() &&
               !platform::text::isValidUtf8(std::string_view(bytes).substr(at, length))) {
            ++length;
        }
        if (length <= 4 && at + length <= bytes.size()) {
            shown.append(bytes, at, length);
            at += length;
        } else {
            platform::text::appendUtf8(shown, U'\uFFFD');
            ++at;
        }
    }
    return shown;
}

#endif

}  // namespace platform
