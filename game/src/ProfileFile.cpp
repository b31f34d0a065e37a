#include "game/ProfileFile.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include "EscapedUtf16.h"
#include "platform/DurableFile.h"
#include "platform/RegularFileReader.h"
#include "platform/TextCodec.h"
#include "portable/AsciiText.h"

namespace game {
namespace {

constexpr std::size_t kMaxProfileBytes = 16 * 1024 * 1024;

enum class Encoding { Bytes, Utf8WithMark, Utf16Le, Utf16Be };

// The file as a sequence of code units: bytes for 8-bit files (each byte one unit) and
// UTF-16 code units otherwise. Parsing only looks at ASCII units, which are the same in
// every encoding, so one parser serves all and edits splice units without re-encoding
// anything but the inserted text.
struct Document {
    Encoding encoding = Encoding::Bytes;
    std::string mark;  // the byte-order mark, kept as it was
    std::u16string units;
    bool truncated = false;  // a UTF-16 file with an odd number of bytes
};

Document decode(const std::string& bytes) {
    Document document;
    const auto startsWith = [&](std::string_view prefix) {
        return bytes.compare(0, prefix.size(), prefix) == 0;
    };
    if (startsWith("\xFF\xFE") || startsWith("\xFE\xFF")) {
        document.encoding = startsWith("\xFF\xFE") ? Encoding::Utf16Le : Encoding::Utf16Be;
        document.mark = bytes.substr(0, 2);
        const bool little = document.encoding == Encoding::Utf16Le;
        const std::size_t count = (bytes.size() - 2) / 2;
        document.units.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const auto first = static_cast<unsigned char>(bytes[2 + 2 * i]);
            const auto second = static_cast<unsigned char>(bytes[3 + 2 * i]);
            document.units.push_back(
                static_cast<char16_t>(little ? (first | (second << 8)) : ((first << 8) | second)));
        }
        document.truncated = (bytes.size() % 2) != 0;
        return document;
    }
    if (startsWith("\xEF\xBB\xBF")) {
        document.encoding = Encoding::Utf8WithMark;
        document.mark = bytes.substr(0, 3);
    }
    document.units.reserve(bytes.size() - document.mark.size());
    for (std::size_t i = document.mark.size(); i < bytes.size(); ++i) {
        document.units.push_back(static_cast<unsigned char>(bytes[i]));
    }
    return document;
}

bool isUtf16(Encoding encoding) {
    return encoding == Encoding::Utf16Le || encoding == Encoding::Utf16Be;
}

std::string encode(const Document& document) {
    std::string bytes = document.mark;
    if (isUtf16(document.encoding)) {
        bytes.reserve(bytes.size() + document.units.size() * 2);
        const bool little = document.encoding == Encoding::Utf16Le;
        for (const char16_t unit : document.units) {
            const auto low = static_cast<char>(unit & 0xFF);
            const auto high = static_cast<char>(unit >> 8);
            bytes.push_back(little ? low : high);
            bytes.push_back(little ? high : low);
        }
    } else {
        for (const char16_t unit : document.units) {
            bytes.push_back(static_cast<char>(unit));
        }
    }
    return bytes;
}

#ifdef _WIN32

// An 8-bit file without a mark is in the ANSI code page, as the system's profile functions
// take it; these convert strictly between it and UTF-8. A UTF-8 code page passes the bytes
// through, as on Linux.
std::optional<std::string> ansiToUtf8(std::string_view bytes) {
    const UINT codePage = ::GetACP();
    if (bytes.empty() || codePage == CP_UTF8) {
        return std::string(bytes);
    }
    const int size = static_cast<int>(bytes.size());
    const int length =
        ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (length <= 0) {
        return std::nullopt;
    }
    std::u16string units(static_cast<std::size_t>(length), u'\0');
    if (::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size,
                              reinterpret_cast<wchar_t*>(units.data()), length) != length) {
        return std::nullopt;
    }
    return platform::text::utf16ToUtf8(units);
}

// Nothing when `text` is not UTF-8 or the code page has no character for part of it.
std::optional<std::string> utf8ToAnsi(std::string_view text) {
    const UINT codePage = ::GetACP();
    if (text.empty() || codePage == CP_UTF8) {
        return std::string(text);
    }
    const auto units = platform::text::utf8ToUtf16(text);
    if (!units) {
        return std::nullopt;
    }
    const auto* wide = reinterpret_cast<const wchar_t*>(units->data());
    const int size = static_cast<int>(units->size());
    BOOL lossy = FALSE;
    const int length = ::WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide, size, nullptr, 0,
                                             nullptr, &lossy);
    if (length <= 0 || lossy) {
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(length), '\0');
    if (::WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide, size, bytes.data(), length,
                              nullptr, &lossy) != length ||
        lossy) {
        return std::nullopt;
    }
    return bytes;
}

#endif

// Units of this document's encoding for a value, which may hold any bytes: in a UTF-16
// file bytes that are not valid UTF-8 are escaped (see EscapedUtf16.h), so a folder of
// any name can be stored; an 8-bit file takes the bytes as they are (on Windows, the text
// in the ANSI code page). Nothing when the code page cannot hold the text.
std::optional<std::u16string> toValueUnits(Encoding encoding, std::string_view text) {
    if (isUtf16(encoding)) {
        return toEscapedUtf16(text);
    }
#ifdef _WIN32
    std::optional<std::string> ansi;
    if (encoding == Encoding::Bytes) {
        ansi = utf8ToAnsi(text);
        if (!ansi) {
            return std::nullopt;
        }
        text = *ansi;
    }
#endif
    std::u16string units;
    for (const char c : text) {
        units.push_back(static_cast<unsigned char>(c));
    }
    return units;
}

// Units of this document's encoding for UTF-8 text; nullopt when UTF-16 is wanted and the
// text is not valid UTF-8.
std::optional<std::u16string> toUnits(Encoding encoding, std::string_view text) {
    if (isUtf16(encoding)) {
        return platform::text::utf8ToUtf16(text);
    }
    return toValueUnits(encoding, text);
}

std::optional<std::string> toText(Encoding encoding, std::u16string_view units) {
    if (isUtf16(encoding)) {
        return platform::text::utf16ToUtf8(units);
    }
    std::string bytes;
    for (const char16_t unit : units) {
        bytes.push_back(static_cast<char>(unit));
    }
#ifdef _WIN32
    if (encoding == Encoding::Bytes) {
        return ansiToUtf8(bytes);
    }
#endif
    return bytes;
}

// The value's bytes, undoing the escape of toValueUnits.
std::optional<std::string> toValueText(Encoding encoding, std::u16string_view units) {
    return isUtf16(encoding) ? fromEscapedUtf16(units) : toText(encoding, units);
}

bool isBlank(char16_t unit) {
    return unit == u' ' || unit == u'\t' || unit == u'\r' || unit == u'\n' || unit == u'\v' ||
           unit == u'\f';
}

struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
};

Span trimmed(const std::u16string& units, Span span) {
    while (span.begin < span.end && isBlank(units[span.begin])) {
        ++span.begin;
    }
    while (span.end > span.begin && isBlank(units[span.end - 1])) {
        --span.end;
    }
    return span;
}

bool nameMatches(const Document& document, Span span, std::string_view wanted) {
    const auto name =
        toText(document.encoding,
               std::u16string_view(document.units).substr(span.begin, span.end - span.begin));
    return name && portable::equalsIgnoringAsciiCase(*name, wanted);
}

// Where a key is, or where it would go.
struct Lookup {
    bool sectionFound = false;
    // After the last non-blank line of the section (its header at least).
    std::size_t insertAt = 0;
    bool insertAfterLineFeed = true;  // false when that line is the file's last, unended line
    bool keyFound = false;
    Span keyName;  // the key as written, blanks removed
    Span keyLine;  // from the key's first unit to the end of the line, line break excluded
    Span value;    // blanks removed, quotes kept
};

Lookup find(const Document& document, std::string_view section, std::string_view key) {
    const std::u16string& units = document.units;
    Lookup lookup;
    bool inSection = false;
    std::size_t start = 0;
    while (start < units.size()) {
        const std::size_t feed = units.find(u'\n', start);
        const std::size_t next = feed == std::u16string::npos ? units.size() : feed + 1;
        std::size_t contentEnd = feed == std::u16string::npos ? units.size() : feed;
        if (contentEnd > start && units[contentEnd - 1] == u'\r') {
            --contentEnd;
        }
        const Span line = trimmed(units, {start, contentEnd});
        if (line.begin < line.end && units[line.begin] == u'[') {
            const std::size_t close = units.find(u']', line.begin + 1);
            if (close != std::u16string::npos && close < line.end) {
                if (inSection) {
                    break;  // only the first section of the name counts
                }
                if (nameMatches(document, trimmed(units, {line.begin + 1, close}), section)) {
                    inSection = true;
                    lookup.sectionFound = true;
                    lookup.insertAt = next;
                    lookup.insertAfterLineFeed = feed != std::u16string::npos;
                }
                start = next;
                continue;
            }
        }
        if (inSection && line.begin < line.end) {
            lookup.insertAt = next;
            lookup.insertAfterLineFeed = feed != std::u16string::npos;
            if (!lookup.keyFound) {
                const std::size_t equals = units.find(u'=', line.begin);
                const bool hasEquals = equals != std::u16string::npos && equals < line.end;
                const Span name = trimmed(units, {line.begin, hasEquals ? equals : line.end});
                if (name.begin < name.end && nameMatches(document, name, key)) {
                    lookup.keyFound = true;
                    lookup.keyName = name;
                    lookup.keyLine = {line.begin, contentEnd};
                    lookup.value = hasEquals ? trimmed(units, {equals + 1, line.end})
                                             : Span{line.end, line.end};
                }
            }
        }
        start = next;
    }
    return lookup;
}

enum class LoadStatus { Loaded, Missing, Failed };

LoadStatus load(const std::filesystem::path& file, Document& document) {
    platform::RegularFileReader reader;
    switch (reader.open(file)) {
        case platform::RegularFileReader::OpenStatus::Missing:
            return LoadStatus::Missing;
        case platform::RegularFileReader::OpenStatus::Failed:
            return LoadStatus::Failed;
        case platform::RegularFileReader::OpenStatus::Opened:
            break;
    }
    std::string bytes;
    if (!reader.readAll(bytes, kMaxProfileBytes)) {
        return LoadStatus::Failed;
    }
    document = decode(bytes);
    return LoadStatus::Loaded;
}

bool hasLineBreakOrNul(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool isBlankChar(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The text that reads back as `value`.
std::string quotedIfNeeded(std::string_view value) {
    const bool blankAtEnds =
        !value.empty() && (isBlankChar(value.front()) || isBlankChar(value.back()));
    const bool quotedAlready = value.size() >= 2 &&
                               (value.front() == '"' || value.front() == '\'') &&
                               value.back() == value.front();
    if (blankAtEnds || quotedAlready) {
        return "\"" + std::string(value) + "\"";
    }
    return std::string(value);
}

}  // namespace

std::optional<std::string> readProfileString(const std::filesystem::path& file,
                                             std::string_view section, std::string_view key) {
    Document document;
    if (load(file, document) != LoadStatus::Loaded) {
        return std::nullopt;
    }
    const Lookup lookup = find(document, section, key);
    if (!lookup.keyFound) {
        return std::nullopt;
    }
    Span value = lookup.value;
    if (value.end - value.begin >= 2) {
        const char16_t first = document.units[value.begin];
        if ((first == u'"' || first == u'\'') && document.units[value.end - 1] == first) {
            ++value.begin;
            --value.end;
        }
    }
    const std::u16string_view units =
        std::u16string_view(document.units).substr(value.begin, value.end - value.begin);
    if (units.find(u'\0') != std::u16string_view::npos) {
        return std::nullopt;
    }
    return toValueText(document.encoding, units);
}

bool writeProfileString(const std::filesystem::path& file, std::string_view section,
                        std::string_view key, std::string_view value) {
    const auto trimmedEqual = [](std::string_view name) {
        return !name.empty() && !isBlankChar(name.front()) && !isBlankChar(name.back());
    };
    if (!trimmedEqual(section) || !trimmedEqual(key) || hasLineBreakOrNul(section) ||
        hasLineBreakOrNul(key) || hasLineBreakOrNul(value) ||
        section.find(']') != std::string_view::npos || key.find('=') != std::string_view::npos ||
        key.front() == '[') {
        return false;
    }

    Document document;
    switch (load(file, document)) {
        case LoadStatus::Failed:
            return false;
        case LoadStatus::Missing:
            document.encoding = Encoding::Utf16Le;
            document.mark = "\xFF\xFE";
            break;
        case LoadStatus::Loaded:
            break;
    }
    if (document.truncated) {
        return false;
    }

    std::u16string& units = document.units;
    const std::size_t firstFeed = units.find(u'\n');
    const std::u16string lineEnd =
        (firstFeed != std::u16string::npos && (firstFeed == 0 || units[firstFeed - 1] != u'\r'))
            ? u"\n"
            : u"\r\n";

    const Lookup lookup = find(document, section, key);
    const std::string entryValue = quotedIfNeeded(value);
    const auto valueUnits = toValueUnits(document.encoding, entryValue);
    if (!valueUnits) {
        return false;
    }
    if (lookup.keyFound) {
        // Keep the key as it is spelled in the file; replace what follows it.
        units.replace(lookup.keyName.end, lookup.keyLine.end - lookup.keyName.end,
                      u"=" + *valueUnits);
    } else if (lookup.sectionFound) {
        const auto name = toUnits(document.encoding, std::string(key) + "=");
        if (!name) {
            return false;
        }
        std::u16string insertion = lookup.insertAfterLineFeed ? u"" : lineEnd;
        insertion += *name + *valueUnits + lineEnd;
        units.insert(lookup.insertAt, insertion);
    } else {
        const auto header = toUnits(document.encoding, "[" + std::string(section) + "]");
        const auto name = toUnits(document.encoding, std::string(key) + "=");
        if (!header || !name) {
            return false;
        }
        if (!units.empty() && units.back() != u'\n') {
            units += lineEnd;
        }
        units += *header + lineEnd + *name + *valueUnits + lineEnd;
    }
    return platform::replaceFileAtomically(file, encode(document));
}

}  // namespace game
