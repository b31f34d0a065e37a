#pragma once

// ASCII-only letter-case helpers. Names the program compares without regard to case
// (process names, profile sections, registry keys, package paths, URL schemes) are ASCII
// by definition, and folding only A-Z keeps the comparison independent of the locale.
// Header-only and free of system calls, so that every layer may use it, the kit included.

#include <string>
#include <string_view>

namespace portable {

constexpr char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string toLowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = asciiLower(c);
    }
    return out;
}

constexpr bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

constexpr bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           equalsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

// Whether the text of an on/off switch (an environment variable, a settings value) turns it
// on: "1", "true", "yes" or "on", letter case and surrounding blanks ignored. Anything else,
// "0" and an empty text included, leaves it off.
constexpr bool isSwitchedOn(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
        value.remove_suffix(1);
    }
    for (const std::string_view on : {"1", "true", "yes", "on"}) {
        if (equalsIgnoringAsciiCase(value, on)) {
            return true;
        }
    }
    return false;
}

}  // namespace portable
