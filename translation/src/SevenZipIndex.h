#pragma once

// A strict reader of a 7z archive's index (its header): every entry with its name, kind,
// size and CRC, and for every folder (block) where its packed data lies and how it is
// coded. The payload reader decodes from it, and the payload oracle of the tests asks it
// first, so that both refuse the same archives.
//
// Only what 7z packers write for LZMA2, LZMA or stored data (with or without the BCJ x86
// filter in front) is taken, and a header that is plain or packed with LZMA, LZMA2 or
// stored, with or without its CRC; anything else, and anything this reader cannot show to
// be consistent, gives no index: other or complex coders, encryption, additional or
// external streams, anti items, gaps or trailing bytes around the packed streams or the
// header, files without a CRC, streams that no file owns, and any damaged or implausible
// header.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace translation::sevenzip {

// How a folder's data is coded in its one packed stream.
enum class Method {
    Lzma2,
    Lzma,
    Copy,  // stored as is (size == packed.size())
};

// How a folder's data is stored: one packed stream, LZMA2, LZMA or stored as is, with the
// x86 filter after it when decoding where set.
struct StoredStream {
    std::span<const std::uint8_t> packed;  // inside the archive's bytes
    Method method = Method::Lzma2;
    bool x86Filter = false;                        // BCJ x86 applies after the method when decoding
    std::uint32_t dictionarySize = 0;              // as LZMA2's property byte declares it
    std::array<std::uint8_t, 5> lzmaProperties{};  // LZMA's: lc/lp/pb, dictionary size
    std::uint64_t size = 0;                        // decoded size of the whole folder
    std::uint32_t crc = 0;                         // CRC-32 of the folder's decoded bytes (hasCrc)
    bool hasCrc = false;
};

enum class EntryKind { Directory, RegularFile, Other };

struct IndexEntry {
    std::string name;  // as stored, converted from UTF-16 to UTF-8
    EntryKind kind = EntryKind::RegularFile;
    bool hasData = false;  // false for folders and empty files
    std::uint64_t size = 0;
    std::uint32_t crc = 0;               // of the file's bytes, when hasData
    std::size_t folder = 0;              // when hasData: the folder holding its bytes
    std::uint64_t offset = 0;            // when hasData: where in the folder's decoded data
    std::optional<StoredStream> stream;  // set when the file is alone in an LZMA2 folder
};

struct Index {
    std::vector<IndexEntry> entries;
    std::vector<StoredStream> folders;
    bool archiveProperties = false;  // the header holds archive-property records
};

// Reads the index of the 7z archive `archive`; both the plain and the packed (encoded)
// header are read. nullopt when the archive is not one this reader accepts; then
// `why` (when given) says what is wrong.
std::optional<Index> readArchiveIndex(std::span<const std::uint8_t> archive,
                                      std::string* why = nullptr);

// The entries of readArchiveIndex alone.
std::optional<std::vector<IndexEntry>> readIndex(std::span<const std::uint8_t> archive);

}  // namespace translation::sevenzip
