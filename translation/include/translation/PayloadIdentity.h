#pragma once

// Telling the payload's own files from anybody else's: the size and CRC-32 of each payload
// file as the archive's index records them, read without decoding, and a file on the disk
// compared with them (the size first; its bytes are read only when the size matches).

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "translation/Payload.h"

namespace translation {

struct PayloadFileFacts {
    std::uint64_t size = 0;
    std::uint32_t crc32 = 0;

    bool operator==(const PayloadFileFacts&) const = default;
};

using PayloadFacts = std::array<PayloadFileFacts, kPayloadFileCount>;

// The facts of every payload file of `archive`, by payload index; nullopt when the archive
// is not one the payload reader accepts without decoding (see extractPayload).
std::optional<PayloadFacts> payloadFacts(std::span<const std::uint8_t> archive);

// The facts of the archive embedded in this executable, read once; nullopt when there is
// none or it is refused.
const std::optional<PayloadFacts>& embeddedPayloadFacts();

// The size and CRC-32 of the regular file at `path` (links followed), or nullopt when it
// cannot be opened or read.
std::optional<PayloadFileFacts> fileFacts(const std::filesystem::path& path);

// The size and CRC-32 of `bytes` held in memory.
PayloadFileFacts factsOf(std::span<const std::uint8_t> bytes);

// True when the regular file at `path` has exactly `facts`. The CRC-32 is computed only
// when the size matches. Every error (missing, not a regular file, unreadable) is false.
bool fileMatches(const std::filesystem::path& path, const PayloadFileFacts& facts);

}  // namespace translation
