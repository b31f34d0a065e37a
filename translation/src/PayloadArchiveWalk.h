#pragma once

// The walk through a payload archive with libarchive: every entry is checked against the
// payload rules (PayloadRules.h), and the payload files asked for are decoded.
//
// libarchive does the 7z work, with only its 7z reader enabled. The archive is handed to
// it in slices straight from memory (never copied), and every status other than OK or
// end-of-archive counts as a failure: libarchive reports a CRC mismatch as ARCHIVE_WARN.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "PayloadRules.h"
#include "translation/Payload.h"

namespace translation {

// How much of the archive one walk looks at.
enum class Scope {
    WholeArchive,  // check every entry to the end of the archive
    UpToWanted,    // stop once the files to decode are decoded; another walk checks the rest
};

using FileSizes = std::array<std::uint64_t, kPayloadFileCount>;

// Checks the archive's entries and decodes the payload files in `decode` into `data`;
// other payload files are skipped, not decoded. Their sizes as the header gives them go to
// `sizes`. On refusal, `why` (when given) receives the rule the archive breaks.
bool readArchive(std::span<const std::uint8_t> bytes, PayloadData& data, FileSet decode,
                 Scope scope, bool releaseConsumed, FileSizes* sizes = nullptr,
                 std::string* why = nullptr);

}  // namespace translation
