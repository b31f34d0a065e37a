#pragma once

// The localisation payload: the fixed list of payload files and the reader that decodes
// them from the 7z archive embedded in the executable.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace translation {

// One payload file: a relative path with "/" as separator. The same path names the file's
// entry in the archive and its location under the game folder.
struct PayloadFile {
    std::string_view path;

    std::filesystem::path relativePath() const { return std::filesystem::path(path); }
};

inline constexpr std::size_t kPayloadFileCount = 2;

// The payload files in their fixed order. The transaction stages and places them by index
// in this order and undoes them in reverse; the reader fills its output by index.
inline constexpr std::array<PayloadFile, kPayloadFileCount> payloadFiles{{
    {"Vesk2/Binaries/Win64/dxgi.dll"},
    {"Vesk2/Content/Paks/pakchunk999999-Windows_999_P.pak"},
}};

// No payload file may be larger than this (256 MiB, taken from the archive's header before
// anything is decoded); exactly this size is accepted.
inline constexpr std::uint64_t kMaxPayloadFileSize = 256ull * 1024 * 1024;

// The decoded payload: one buffer per payload index.
using PayloadData = std::array<std::vector<std::uint8_t>, kPayloadFileCount>;

// The payload archive embedded in this executable, read in place; empty when the
// executable was linked without it (link vesk2::payload to embed it).
std::span<const std::uint8_t> embeddedPayloadArchive();

// Decodes the embedded archive into `data`. Returns false when the archive is missing or
// is not exactly as expected (see the overload); `data` is then unspecified. Only
// exhausted memory throws.
bool extractPayload(PayloadData& data);

// Decodes the 7z archive in `archive` (read in place) into `data`. It must hold both
// payload files and no other file: names match with "/" and "\" as the same separator
// (runs count as one) and exact letter case; folder entries are ignored. Refused: an
// archive that does not open, any other file, a payload path present twice, a payload
// file that is missing, empty or over kMaxPayloadFileSize, and any decoding or CRC error.
bool extractPayload(std::span<const std::uint8_t> archive, PayloadData& data);

// The same verdict as extractPayload(archive, data) with its reason, for diagnostics: empty
// when the archive is accepted, else the rule it breaks, as one phrase for people (for
// example "it holds a file that is no payload file: readme.txt").
std::string payloadRefusalReason(std::span<const std::uint8_t> archive);

// True when `archiveName` names the payload file `index` under the matching rule above.
// Exposed for the reader's tests.
bool payloadNameMatches(std::string_view archiveName, std::size_t index);

}  // namespace translation
