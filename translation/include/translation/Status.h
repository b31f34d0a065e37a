#pragma once

// Whether a game folder holds the localisation: both payload files are there and are the
// payload's own (the size first, the CRC-32 only when the size matches), not another mod's
// or the player's files at the same paths.
//
// Reading a large file for its CRC-32 takes a while, so the window asks checkStatus on a
// worker and keeps each answer with the stamp (presence, size and modification time of
// both files) it was computed for; quickStatus answers from a stamp alone whenever no file
// needs to be read.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "translation/Payload.h"
#include "translation/PayloadIdentity.h"

namespace translation {

// What one payload location looked like: a regular file (links followed) with its size and
// modification time, or nothing usable (missing, a folder, an error).
struct PayloadFileStamp {
    bool regular = false;
    std::uint64_t size = 0;
    std::filesystem::file_time_type modified{};

    bool operator==(const PayloadFileStamp&) const = default;
};

using StatusStamp = std::array<PayloadFileStamp, kPayloadFileCount>;

// The stamp of both payload locations under `gameFolder`: one status query each, nothing
// read. Every error reads as "no regular file".
StatusStamp statusStamp(const std::filesystem::path& gameFolder);

// The answer when the stamp alone decides: false when `gameFolder` is not absolute, a
// location holds no regular file, or a size differs from `facts`; nullopt when both sizes
// match and only the files' CRC-32 can tell.
std::optional<bool> quickStatus(const std::filesystem::path& gameFolder, const StatusStamp& stamp,
                                const PayloadFacts& facts);

// True when `gameFolder` is absolute and both payload files under it match `facts` (see
// fileMatches). Every file-system error counts as "not localised"; never throws for them.
bool isTranslated(const std::filesystem::path& gameFolder, const PayloadFacts& facts);

// The same against the payload embedded in this executable; false when it has none.
bool isTranslated(const std::filesystem::path& gameFolder);

// One answer of the status check and what it was computed from.
struct StatusAnswer {
    std::filesystem::path gameFolder;
    StatusStamp stamp;
    bool translated = false;
    // False when a file changed while it was being read: the answer holds for no stamp and
    // must not be kept.
    bool stable = false;
};

// isTranslated with the stamps taken before and after it. Callable from any thread.
StatusAnswer checkStatus(const std::filesystem::path& gameFolder, const PayloadFacts& facts);

}  // namespace translation
