/*
 * Reads the identity of a PE image mapped in memory and formats the ids and paths that module
 * entries carry. readPeIdentity checks the DOS and NT headers through the bounds-checked read32
 * and read16, builds the code id from the link time stamp and image size, then walks the debug
 * directory to the first CodeView entry, which readCodeView turns into debugId (through
 * debugIdFromBuildId and hexText) and debugFile. reportedModulePath is independent of the PE
 * reading and only rewrites a leading home folder.
 */
#include "ModuleList.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "platform/PathText.h"

namespace telemetry {

namespace {

// Little-endian reads that stay inside `bytes`; nothing when they would leave it.
std::optional<std::uint32_t> read32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    // Testing offset > size first keeps size - offset from wrapping; with 10 bytes, offset 8
    // leaves 2, so the read fails.
    if (offset > bytes.size() || bytes.size() - offset < 4) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(bytes[offset]) |
           static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

std::optional<std::uint16_t> read16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < 2) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

constexpr std::uint16_t kPe32Magic = 0x10b;
constexpr std::uint16_t kPe32PlusMagic = 0x20b;
constexpr std::uint32_t kDebugDirectoryIndex = 6;
constexpr std::uint32_t kCodeViewType = 2;
constexpr std::size_t kDebugEntrySize = 28;

// The CodeView record a debug directory entry points at, read into `identity`.
void readCodeView(std::span<const std::uint8_t> image, std::uint32_t rva, std::uint32_t size,
                  PeIdentity& identity) {
    // A record too short for its fixed part is ignored, and rva is compared before the subtraction
    // so it cannot wrap.
    constexpr std::size_t kFixedPart = 4 + 16 + 4;  // "RSDS", GUID, age
    if (size < kFixedPart || rva > image.size() || image.size() - rva < size) {
        return;
    }
    const auto record = image.subspan(rva, size);
    if (std::memcmp(record.data(), "RSDS", 4) != 0) {
        return;
    }
    identity.debugId = debugIdFromBuildId(record.subspan(4, 16));
    // Cannot fail, since size is at least 24; an age of 10 appends "-a".
    if (const std::uint32_t age = *read32(record, 20); age != 0) {
        char text[10];
        std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(age));
        identity.debugId += std::string("-") + text;
    }
    // The name runs to the first NUL or the record's end, and only its last component is kept, so
    // "C:\\build\\app.pdb" gives "app.pdb".
    const auto name = record.subspan(kFixedPart);
    const auto end = std::find(name.begin(), name.end(), std::uint8_t{0});
    const std::string path(name.begin(), end);
    const auto slash = path.find_last_of("/\\");
    identity.debugFile = slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string reportedModulePath(const std::filesystem::path& file,
                               const std::filesystem::path& home) {
    auto sameName = [](const std::filesystem::path& a, const std::filesystem::path& b) {
#ifdef _WIN32
        const auto left = a.native();
        const auto right = b.native();
        return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                          [](wchar_t x, wchar_t y) {
                              auto lower = [](wchar_t c) {
                                  // Only ASCII A to Z are folded; other letters must match
                                  // exactly.
                                  return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c;
                              };
                              return lower(x) == lower(y);
                          });
#else
        return a == b;
#endif
    };
    // Normalizing keeps a trailing separator as an empty last element, which the loop treats as
    // the folder's end.
    const std::filesystem::path folder = home.lexically_normal();
    // Relative paths, or an empty or relative home, are reported unchanged.
    if (!home.empty() && home.is_absolute() && file.is_absolute()) {
        auto at = file.begin();
        auto want = folder.begin();
        while (want != folder.end() && !want->empty() && at != file.end() && sameName(*at, *want)) {
            ++at;
            ++want;
        }
        // Home must match whole elements and something must follow it: with home "/home/ann",
        // "/home/ann/lib/x.so" becomes "~/lib/x.so", while "/home/anna/x" and home itself stay as
        // they are.
        if ((want == folder.end() || want->empty()) && at != file.end()) {
            std::filesystem::path rest;
            for (; at != file.end(); ++at) {
                rest /= *at;
            }
            return platform::displayPath(std::filesystem::path("~") / rest);
        }
    }
    return platform::displayPath(file);
}

std::string hexText(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const auto byte : bytes) {
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0xF];
    }
    return out;
}

std::string addressText(std::uintptr_t value) {
    char text[2 + 16 + 1];
    // Room for "0x", 16 digits and the terminator, enough for any 64-bit value.
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

std::string debugIdFromBuildId(std::span<const std::uint8_t> buildId) {
    std::array<std::uint8_t, 16> guid{};
    // A shorter build id is zero-padded, a longer one cut to 16 bytes.
    std::copy_n(buildId.begin(), std::min(buildId.size(), guid.size()), guid.begin());
    // The first three fields of a GUID are stored little-endian.
    std::reverse(guid.begin(), guid.begin() + 4);
    std::reverse(guid.begin() + 4, guid.begin() + 6);
    std::reverse(guid.begin() + 6, guid.begin() + 8);
    // Bytes 01 02 03 04 05 06 07 08 give digits starting "0403020106050807".
    const std::string digits = hexText(guid);
    return digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" +
           digits.substr(16, 4) + "-" + digits.substr(20);
}

std::optional<PeIdentity> readPeIdentity(std::span<const std::uint8_t> image) {
    // Sixty-four bytes guarantee the read at 0x3c, hence the unchecked dereference.
    if (image.size() < 0x40 || image[0] != 'M' || image[1] != 'Z') {
        return std::nullopt;
    }
    const std::uint32_t nt = *read32(image, 0x3c);
    // The NT offset comes from the image itself, so this read is bounds-checked.
    const auto signature = read32(image, nt);
    if (!signature || *signature != 0x00004550) {  // "PE\0\0"
        return std::nullopt;
    }
    // Computed in size_t so a large offset plus 4 cannot wrap in 32 bits.
    const std::size_t fileHeader = std::size_t{nt} + 4;
    const auto timeStamp = read32(image, fileHeader + 4);
    const auto optionalSize = read16(image, fileHeader + 16);
    const std::size_t optional = fileHeader + 20;
    const auto magic = read16(image, optional);
    // The image size sits at offset 56 in both PE32 and PE32+ optional headers.
    const auto imageSize = read32(image, optional + 56);
    if (!timeStamp || !optionalSize || !magic || !imageSize ||
        (*magic != kPe32Magic && *magic != kPe32PlusMagic)) {
        return std::nullopt;
    }
    PeIdentity identity;
    char codeId[8 + 8 + 1];
    // A stamp of 0x5F3A1B2C and size 0x1A000 give "5F3A1B2C1a000": the size is not padded.
    std::snprintf(codeId, sizeof codeId, "%08X%x", static_cast<unsigned>(*timeStamp),
                  static_cast<unsigned>(*imageSize));
    identity.codeId = codeId;

    // The data directories follow the fixed part of the optional header; the debug one is
    // used only when the header says it has that many and covers it.
    const std::size_t fixedPart = *magic == kPe32Magic ? 96 : 112;
    // The directory count is the last field of the fixed part, four bytes before its end.
    const auto directoryCount = read32(image, optional + fixedPart - 4);
    // Each data directory is eight bytes, an address and a size.
    const std::size_t debugDirectory = optional + fixedPart + kDebugDirectoryIndex * 8;
    if (!directoryCount || *directoryCount <= kDebugDirectoryIndex ||
        debugDirectory + 8 > optional + *optionalSize) {
        // Without a usable debug directory only codeId is filled.
        return identity;
    }
    // The address serves directly as an offset, since the image is as mapped in memory.
    const auto debugRva = read32(image, debugDirectory);
    const auto debugSize = read32(image, debugDirectory + 4);
    if (!debugRva || !debugSize) {
        return identity;
    }
    // Entries are 28 bytes; the loop stops at the first that no longer fits in the directory.
    for (std::size_t entry = *debugRva;
         entry + kDebugEntrySize <= std::size_t{*debugRva} + *debugSize; entry += kDebugEntrySize) {
        const auto type = read32(image, entry + 12);
        const auto dataSize = read32(image, entry + 16);
        const auto dataRva = read32(image, entry + 20);
        // An entry that runs out of the image ends the search.
        if (!type || !dataSize || !dataRva) {
            break;
        }
        if (*type == kCodeViewType) {
            readCodeView(image, *dataRva, *dataSize, identity);
            // Only the first CodeView entry is tried, even when readCodeView rejects it.
            break;
        }
    }
    return identity;
}

}  // namespace telemetry
