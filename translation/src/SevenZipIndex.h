#pragma once

// A reader of a 7z archive's index (its header), just far enough to find where a file's
// packed data lies and how it is coded. libarchive stays the judge of what the archive
// holds; this index only lets the payload reader decode large files on several threads.
//
// Anything unusual (a feature this reader does not know, a damaged or implausible header)
// gives no index at all, and the caller leaves the archive to libarchive.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace translation::sevenzip {

// A file stored the way the block decoder handles: alone in its folder (non-solid), coded
// with LZMA2 and optionally the BCJ x86 filter, from one packed stream, with a CRC.
struct StoredStream {
    std::span<const std::uint8_t> packed;  // the LZMA2 stream, inside the archive's bytes
    bool x86Filter = false;                // BCJ x86 applies after LZMA2 when decoding
    std::uint32_t dictionarySize = 0;      // as LZMA2's property byte declares it
    std::uint64_t size = 0;                // decoded size
    std::uint32_t crc = 0;                 // CRC-32 of the decoded bytes
};

struct IndexEntry {
    std::string name;      // as stored, converted from UTF-16 to UTF-8
    bool hasData = false;  // false for folders and empty files
    std::uint64_t size = 0;
    std::optional<StoredStream> stream;  // set when the file's data is stored as above
};

// Reads the index of the 7z archive `archive`. The encoded (LZMA-packed) form of the
// header is understood; additional streams, external data and other header codings are
// not.
std::optional<std::vector<IndexEntry>> readIndex(std::span<const std::uint8_t> archive);

}  // namespace translation::sevenzip
