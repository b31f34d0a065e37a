#pragma once

// The rules every entry of a payload archive is held to, whichever reader walks the
// archive: folder entries are ignored; every other entry must be a regular file named as
// a payload file, present once, neither empty nor larger than kMaxPayloadFileSize by the
// size its header gives; and every payload file must be there.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "translation/Payload.h"

namespace translation {

using FileSet = std::array<bool, kPayloadFileCount>;

// Why an entry that is neither a folder nor a regular file (a link, a device, a name that
// cannot be read) is refused.
inline constexpr std::string_view kNotARegularFile =
    "an entry is neither a folder nor a regular file with a readable name";

class PayloadEntryRules {
public:
    // Takes the regular file `name` of `size` bytes: its payload index, or nullopt with the
    // broken rule in `why` when the archive must be refused for it.
    std::optional<std::size_t> admitFile(std::string_view name, std::uint64_t size,
                                         std::string& why);

    // True when every payload file was admitted; else the first missing one is in `why`.
    bool complete(std::string& why) const;

private:
    FileSet found_{};
};

}  // namespace translation
