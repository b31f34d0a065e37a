// The URL host on Windows: the authority of RFC 3986 read here, an international name
// turned into its ASCII form by IdnToAscii.

#include "ui/UrlHost.h"

#include <windows.h>

#include <string_view>

namespace ui {
namespace {

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int hexValue(char c) {
    if (isDigit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// "scheme:" with scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ); the length of the
// scheme, or 0 when the text does not start with one.
std::size_t schemeLength(std::string_view url) {
    if (url.empty() || !isAlpha(url.front())) {
        return 0;
    }
    for (std::size_t i = 1; i < url.size(); ++i) {
        const char c = url[i];
        if (c == ':') {
            return i;
        }
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') {
            return 0;
        }
    }
    return 0;
}

// Undoes percent-encoding. Like a relaxed parser, a '%' that starts no escape stays as it
// is; an escape that decodes to NUL refuses the host.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            const char decoded =
                static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            if (decoded == '\0') {
                return std::nullopt;
            }
            out.push_back(decoded);
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The bracketed IPv6 literal of RFC 3986, optionally with a zone ("%25" and a name), as
// far as its characters go. IPvFuture literals are refused: no host uses them.
bool isIpLiteral(std::string_view literal) {
    const std::size_t zone = literal.find('%');
    const std::string_view address = literal.substr(0, zone);
    if (address.find(':') == std::string_view::npos) {
        return false;
    }
    for (const char c : address) {
        if (hexValue(c) < 0 && c != ':' && c != '.') {
            return false;
        }
    }
    return zone == std::string_view::npos || zone + 1 < literal.size();
}

// A port is digits only, possibly none, at most 65535.
bool isPort(std::string_view port) {
    unsigned long value = 0;
    for (const char c : port) {
        if (!isDigit(c)) {
            return false;
        }
        value = value * 10 + static_cast<unsigned long>(c - '0');
        if (value > 65535) {
            return false;
        }
    }
    return true;
}

bool isAscii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

// An international host name in its ASCII form (IDNA: nameprep, then punycode).
std::optional<std::string> asciiHost(const std::string& host) {
    const int wideLength = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, host.data(),
                                                 static_cast<int>(host.size()), nullptr, 0);
    if (wideLength <= 0) {
        return std::nullopt;
    }
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, host.data(), static_cast<int>(host.size()),
                          wide.data(), wideLength);
    const int asciiLength = ::IdnToAscii(0, wide.data(), wideLength, nullptr, 0);
    if (asciiLength <= 0) {
        return std::nullopt;
    }
    std::wstring ascii(static_cast<std::size_t>(asciiLength), L'\0');
    if (::IdnToAscii(0, wide.data(), wideLength, ascii.data(), asciiLength) != asciiLength) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(ascii.size());
    for (const wchar_t c : ascii) {
        if (c == L'\0' || c >= 0x80) {
            return std::nullopt;
        }
        out.push_back(static_cast<char>(c));
    }
    return out;
}

}  // namespace

std::optional<std::string> urlHost(const std::string& url) {
    // A URL with a NUL inside has no host to give.
    if (url.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    const std::string_view text(url);
    const std::size_t scheme = schemeLength(text);
    if (scheme == 0) {
        return std::nullopt;  // not an absolute URL
    }
    std::string_view rest = text.substr(scheme + 1);
    if (rest.substr(0, 2) != "//") {
        return std::nullopt;  // no authority, as in "mailto:x"
    }
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // The user information ends at the last '@'; the host follows it.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    std::string_view host;
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        host = authority.substr(1, close - 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty() && after.front() != ':') {
            return std::nullopt;
        }
        port = after.empty() ? after : after.substr(1);
        if (!isIpLiteral(host)) {
            return std::nullopt;
        }
    } else {
        const std::size_t colon = authority.rfind(':');
        host = authority.substr(0, colon);
        port = colon == std::string_view::npos ? std::string_view{} : authority.substr(colon + 1);
    }
    if (!isPort(port)) {
        return std::nullopt;
    }
    std::optional<std::string> decoded = percentDecoded(host);
    if (!decoded) {
        return std::nullopt;
    }
    if (isAscii(*decoded)) {
        return decoded;
    }
    return asciiHost(*decoded);
}

}  // namespace ui
