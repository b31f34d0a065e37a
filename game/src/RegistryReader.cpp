#include "game/RegistryReader.h"

#include <string.h>

#include <array>
#include <optional>

#include "game/WinePrefix.h"
#include "platform/RegularFileReader.h"
#include "platform/TextCodec.h"
#include "portable/AsciiText.h"

namespace game {
namespace {

// Registry values are at most about a megabyte; hex data is wrapped over many lines.
constexpr std::size_t kMaxLineBytes = 4 * 1024 * 1024;
// A fresh prefix's system.reg is about 1.5 MB and a well-used one a few times that; the
// file is read whole.
constexpr std::size_t kMaxFileBytes = 64 * 1024 * 1024;
constexpr std::size_t kMaxHexTextBytes = 8 * 1024 * 1024;

constexpr std::string_view kFileHeader = "WINE REGISTRY Version 2";

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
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

// Reads an escaped string from `line` at `pos` up to the unescaped `terminator`, decoding
// Wine's escapes into UTF-16 units; raw bytes are UTF-8. `pos` ends after the terminator.
std::optional<std::u16string> readEscaped(std::string_view line, std::size_t& pos,
                                          char terminator) {
    std::u16string out;
    std::string raw;  // pending raw bytes, decoded from UTF-8 in one go
    const auto flushRaw = [&]() {
        if (raw.empty()) {
            return true;
        }
        auto units = platform::text::utf8ToUtf16(raw);
        raw.clear();
        if (!units) {
            return false;
        }
        out += *units;
        return true;
    };
    while (pos < line.size()) {
        const char c = line[pos++];
        if (c == terminator) {
            if (!flushRaw()) {
                return std::nullopt;
            }
            return out;
        }
        if (c != '\\') {
            raw.push_back(c);
            continue;
        }
        if (!flushRaw() || pos >= line.size()) {
            return std::nullopt;
        }
        const char e = line[pos++];
        switch (e) {
            case 'a':
                out.push_back(u'\a');
                break;
            case 'b':
                out.push_back(u'\b');
                break;
            case 'e':
                out.push_back(char16_t{0x1B});
                break;
            case 'f':
                out.push_back(u'\f');
                break;
            case 'n':
                out.push_back(u'\n');
                break;
            case 'r':
                out.push_back(u'\r');
                break;
            case 't':
                out.push_back(u'\t');
                break;
            case 'v':
                out.push_back(u'\v');
                break;
            case 'x': {
                unsigned value = 0;
                int digits = 0;
                while (digits < 4 && pos < line.size() && hexDigit(line[pos]) >= 0) {
                    value = value * 16 + static_cast<unsigned>(hexDigit(line[pos++]));
                    ++digits;
                }
                out.push_back(digits == 0 ? u'x' : static_cast<char16_t>(value));
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    unsigned value = static_cast<unsigned>(e - '0');
                    for (int digits = 1;
                         digits < 3 && pos < line.size() && line[pos] >= '0' && line[pos] <= '7';
                         ++digits) {
                        value = value * 8 + static_cast<unsigned>(line[pos++] - '0');
                    }
                    out.push_back(static_cast<char16_t>(value));
                } else {
                    // "\\", "\"", "\[", "\]" and anything unknown stand for the character.
                    raw.push_back(e);
                }
                break;
        }
    }
    return std::nullopt;  // no terminator
}

// The text of a value up to its first NUL, as UTF-8.
std::optional<std::string> valueText(std::u16string units) {
    if (const auto nul = units.find(u'\0'); nul != std::u16string::npos) {
        units.resize(nul);
    }
    return platform::text::utf16ToUtf8(units);
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

std::string_view withoutCarriageReturn(std::string_view line) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

// The lines of a file read whole: each ends at a line feed (not part of it), and a line
// longer than kMaxLineBytes is passed over.
class Lines {
public:
    explicit Lines(std::string_view text) : text_(text) {}

    bool next(std::string_view& line) {
        while (pos_ < text_.size()) {
            std::size_t end = text_.find('\n', pos_);
            if (end == std::string_view::npos) {
                end = text_.size();
            }
            line = text_.substr(pos_, end - pos_);
            pos_ = end + 1;
            if (line.size() <= kMaxLineBytes) {
                return true;
            }
        }
        return false;
    }

    // Moves on to the next line that opens a key ("["); the lines passed over could only
    // be comments or values of keys that are not asked for.
    void skipToKey() {
        if (pos_ >= text_.size() || text_[pos_] == '[') {
            return;
        }
        // "[" is rarer than a line feed, so it is what is looked for.
        for (std::size_t at = text_.find('[', pos_ + 1); at != std::string_view::npos;
             at = text_.find('[', at + 1)) {
            if (text_[at - 1] == '\n') {
                pos_ = at;
                return;
            }
        }
        pos_ = text_.size();
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Whether the last "#arch=" line of `text` says "win64" (Wine writes one, at the top). The
// header is the first line, so such a line always follows a line feed.
bool lastArchIsWin64(std::string_view text) {
    constexpr std::string_view kArch = "\n#arch=";
    bool win64 = false;
    std::size_t from = 0;
    while (const void* found =
               ::memmem(text.data() + from, text.size() - from, kArch.data(), kArch.size())) {
        const std::size_t start =
            static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) + 1;
        std::size_t end = text.find('\n', start);
        end = end == std::string_view::npos ? text.size() : end;
        if (end - start <= kMaxLineBytes) {
            const std::size_t value = start + kArch.size() - 1;
            win64 = withoutCarriageReturn(text.substr(value, end - value)) == "win64";
        }
        from = start;
    }
    return win64;
}

// Decodes "aa,bb,cc" (blanks allowed) into UTF-16LE units; nullopt when malformed.
std::optional<std::u16string> decodeHexString(std::string_view hex) {
    std::string bytes;
    std::size_t pos = 0;
    const auto skipBlanks = [&]() {
        while (pos < hex.size() && (hex[pos] == ' ' || hex[pos] == '\t')) {
            ++pos;
        }
    };
    skipBlanks();
    while (pos < hex.size()) {
        if (pos + 1 >= hex.size() || hexDigit(hex[pos]) < 0 || hexDigit(hex[pos + 1]) < 0) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<char>(hexDigit(hex[pos]) * 16 + hexDigit(hex[pos + 1])));
        pos += 2;
        skipBlanks();
        if (pos < hex.size()) {
            if (hex[pos] != ',') {
                return std::nullopt;
            }
            ++pos;
            skipBlanks();
        }
    }
    std::u16string units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return units;
}

// Whether the key name that starts `name` (the text after a line's "[") is `key`, ignoring
// ASCII case, for the spelling Wine writes nearly every key in: ASCII, with "\\" as its only
// escape. nullopt when the name is spelled otherwise; the full decoder then decides. A file
// holds thousands of keys, and this spares decoding each of them.
std::optional<bool> plainKeyNameIs(std::string_view name, std::string_view key) {
    std::size_t k = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c == ']') {
            return k == key.size();
        }
        if (static_cast<unsigned char>(c) >= 0x80) {
            return std::nullopt;
        }
        if (c == '\\') {
            if (i + 1 >= name.size() || name[i + 1] != '\\') {
                return std::nullopt;
            }
            ++i;
        }
        if (k >= key.size() || portable::asciiLower(c) != portable::asciiLower(key[k])) {
            // Every unit so far decodes to itself, so the decoded name differs here too
            // (or does not decode at all, which is no match either).
            return false;
        }
        ++k;
    }
    return std::nullopt;  // no "]": malformed, as the decoder will find
}

// What one scan of a .reg file learned about the keys asked for.
struct ScanResult {
    bool valid = false;  // the header was right and the file was read to its end
    bool win64 = false;
    std::array<std::optional<std::string>, 2> value{};
};

// Parses the data after "=" of a value line; more lines are read for wrapped hex data.
// nullopt when the value is no string or is malformed.
std::optional<std::string> readData(std::string_view data, Lines& lines) {
    if (startsWith(data, "\"")) {
        std::size_t pos = 1;
        auto units = readEscaped(data, pos, '"');
        return units ? valueText(std::move(*units)) : std::nullopt;
    }
    for (const std::string_view type : {"str:\"", "str(1):\"", "str(2):\""}) {
        if (startsWith(data, type)) {
            std::size_t pos = type.size();
            auto units = readEscaped(data, pos, '"');
            return units ? valueText(std::move(*units)) : std::nullopt;
        }
    }
    for (const std::string_view type : {"hex(1):", "hex(2):"}) {
        if (!startsWith(data, type)) {
            continue;
        }
        std::string hex(data.substr(type.size()));
        std::string_view next;
        while (!hex.empty() && hex.back() == '\\') {
            hex.pop_back();
            if (!lines.next(next)) {
                return std::nullopt;
            }
            next = withoutCarriageReturn(next);
            const std::size_t start = next.find_first_not_of(" \t");
            if (start != std::string_view::npos) {
                hex.append(next.substr(start));
            }
            if (hex.size() > kMaxHexTextBytes) {
                return std::nullopt;
            }
        }
        auto units = decodeHexString(hex);
        return units ? valueText(std::move(*units)) : std::nullopt;
    }
    return std::nullopt;  // dword:, hex:, str(7): and other types are not strings
}

ScanResult scan(const std::filesystem::path& file, const std::array<std::string, 2>& keys,
                std::string_view valueName) {
    ScanResult result;
    platform::RegularFileReader reader;
    // Kept from one file to the next: a search reads hundreds of files of a few megabytes,
    // and fresh memory for each would cost more than reading them.
    thread_local std::string text;
    if (reader.open(file) != platform::RegularFileReader::OpenStatus::Opened ||
        !reader.readAll(text, kMaxFileBytes)) {
        return result;
    }
    Lines lines(text);
    std::string_view line;
    if (!lines.next(line) || withoutCarriageReturn(line) != kFileHeader) {
        return result;
    }
    result.win64 = lastArchIsWin64(text);
    int current = -1;  // which of `keys` the lines belong to
    for (;;) {
        if (current < 0) {
            lines.skipToKey();
        }
        if (!lines.next(line)) {
            break;
        }
        line = withoutCarriageReturn(line);
        if (line.empty()) {
            continue;
        }
        if (line[0] == '[') {
            current = -1;
            // The name is decoded only when the quick test cannot tell.
            bool decodedYet = false;
            std::optional<std::string> decoded;
            for (int i = 0; i < 2 && current < 0; ++i) {
                if (keys[i].empty()) {
                    continue;
                }
                auto same = plainKeyNameIs(std::string_view(line).substr(1), keys[i]);
                if (!same) {
                    if (!decodedYet) {
                        decodedYet = true;
                        std::size_t pos = 1;
                        const auto name = readEscaped(line, pos, ']');
                        decoded = name ? platform::text::utf16ToUtf8(*name) : std::nullopt;
                    }
                    same = decoded && portable::equalsIgnoringAsciiCase(*decoded, keys[i]);
                }
                if (*same) {
                    current = i;
                }
            }
            continue;
        }
        if (line[0] == '#' || current < 0 || (line[0] != '"' && line[0] != '@')) {
            continue;
        }
        std::size_t pos = 1;
        std::optional<std::string> name;
        if (line[0] == '@') {
            name = std::string();
        } else if (auto units = readEscaped(line, pos, '"')) {
            name = platform::text::utf16ToUtf8(*units);
        }
        if (!name || pos >= line.size() || line[pos] != '=' ||
            !portable::equalsIgnoringAsciiCase(*name, valueName)) {
            continue;
        }
        // Wine reads the file in order, so a later line for the same value wins.
        result.value[current] = readData(line.substr(pos + 1), lines);
    }
    result.valid = true;
    return result;
}

// "Software\Wow6432Node\Rest" for "Software\Rest"; empty for keys outside "Software".
std::string wow6432Twin(std::string_view subKey) {
    const std::size_t separator = subKey.find('\\');
    if (separator == std::string_view::npos ||
        !portable::equalsIgnoringAsciiCase(subKey.substr(0, separator), "Software")) {
        return {};
    }
    const std::string_view rest = subKey.substr(separator + 1);
    const std::size_t nextSeparator = rest.find('\\');
    if (rest.empty() ||
        portable::equalsIgnoringAsciiCase(rest.substr(0, nextSeparator), "Wow6432Node")) {
        return {};
    }
    return std::string(subKey.substr(0, separator)) + "\\Wow6432Node\\" + std::string(rest);
}

}  // namespace

std::string readRegistryString(const std::filesystem::path& prefix, RegistryRoot root,
                               std::string_view subKey, std::string_view valueName,
                               std::uint32_t extraAccess) {
    if (prefix.empty() || !prefix.is_absolute() || subKey.empty()) {
        return {};
    }
    const bool localMachine = root == RegistryRoot::LocalMachine;
    // Only the machine hive has a 32-bit view of "Software"; the user hive has one view,
    // so a Wow6432Node key there is just another key and never stands in for the plain one.
    const bool view32 = localMachine && (extraAccess & kKeyWow64_32Key) != 0;
    const std::array<std::string, 2> keys = {std::string(subKey),
                                             view32 ? wow6432Twin(subKey) : std::string()};
    const ScanResult found =
        scan(prefix / (localMachine ? "system.reg" : "user.reg"), keys, valueName);
    if (!found.valid) {
        return {};
    }
    const bool useTwin = view32 && found.win64 && !keys[1].empty();
    const auto& value = found.value[useTwin ? 1 : 0];
    return value.value_or(std::string());
}

std::string readRegistryString(RegistryRoot root, std::string_view subKey,
                               std::string_view valueName, std::uint32_t extraAccess) {
    return readRegistryString(winePrefix(), root, subKey, valueName, extraAccess);
}

}  // namespace game
