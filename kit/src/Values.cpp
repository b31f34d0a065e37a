#include "kit/Values.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>

namespace kit {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) {
        s.remove_prefix(1);
    }
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) {
        s.remove_suffix(1);
    }
    return s;
}

}  // namespace

std::optional<Color> parseColor(std::string_view text) {
    text = trim(text);
    if (text.size() != 9 || text[0] != '#') {
        return std::nullopt;
    }
    Color value = 0;
    for (char c : text.substr(1)) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        value = (value << 4) | static_cast<Color>(digit);
    }
    return value;
}

std::optional<int> parseInt(std::string_view text) {
    text = trim(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > kMaxLayoutNumber ||
        value < -kMaxLayoutNumber) {
        return std::nullopt;
    }
    return value;
}

std::optional<bool> parseBool(std::string_view text) {
    text = trim(text);
    if (equalsNoCase(text, "true")) {
        return true;
    }
    if (equalsNoCase(text, "false")) {
        return false;
    }
    return std::nullopt;
}

std::optional<Rect> parseRect(std::string_view text) {
    int values[4] = {0, 0, 0, 0};
    int count = 0;
    while (true) {
        std::size_t comma = text.find(',');
        std::string_view part = text.substr(0, comma);
        if (count == 4) {
            return std::nullopt;
        }
        std::optional<int> v = parseInt(part);
        if (!v) {
            return std::nullopt;
        }
        values[count++] = *v;
        if (comma == std::string_view::npos) {
            break;
        }
        text.remove_prefix(comma + 1);
    }
    return Rect{values[0], values[1], values[2], values[3]};
}

std::optional<Size> parseSize(std::string_view text) {
    std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) {
        return std::nullopt;
    }
    std::optional<int> w = parseInt(text.substr(0, comma));
    std::optional<int> h = parseInt(text.substr(comma + 1));
    if (!w || !h) {
        return std::nullopt;
    }
    return Size{*w, *h};
}

std::vector<std::pair<std::string, std::string>> parseAttributeList(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t i = 0;
    auto skipBlanks = [&] {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
        }
    };
    while (true) {
        skipBlanks();
        std::size_t nameStart = i;
        while (i < text.size() && text[i] != '=' &&
               !std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
        }
        std::string_view name = text.substr(nameStart, i - nameStart);
        skipBlanks();
        if (name.empty() || i >= text.size() || text[i] != '=') {
            break;
        }
        ++i;
        skipBlanks();
        if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) {
            break;
        }
        char quote = text[i++];
        std::size_t close = text.find(quote, i);
        if (close == std::string_view::npos) {
            break;
        }
        out.emplace_back(std::string(name), std::string(text.substr(i, close - i)));
        i = close + 1;
    }
    return out;
}

}  // namespace kit
