#pragma once

// The payload reader, which needs no outside library: the archive's index from
// SevenZipIndex, the entry rules of PayloadRules, LZMA2 blocks (and LZMA or stored blocks)
// decoded by LzmaDecoder on several threads straight into the output, the x86 filter and
// every CRC after them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Lzma2Blocks.h"
#include "SevenZipIndex.h"
#include "translation/Payload.h"

namespace translation::strict {

// An archive that passed every check that needs no decoding: its index, the entry rules,
// and the chunk layout of every LZMA2 stream.
struct Plan {
    sevenzip::Index index;
    std::array<std::size_t, kPayloadFileCount> entry{};   // the payload files' entries
    std::vector<std::vector<lzma2::Block>> folderBlocks;  // per folder; empty unless LZMA2
};

// The plan for `archive`, or nullopt with the reason in `why` (when given).
std::optional<Plan> plan(std::span<const std::uint8_t> archive, std::string* why = nullptr);

// Decodes `archive` into `data`. `releaseConsumed` releases the pages of each packed
// block once decoded (for the archive linked into the executable only). False, with the
// reason in `why` when given, when the archive is refused.
bool extract(std::span<const std::uint8_t> archive, PayloadData& data, bool releaseConsumed,
             std::string* why = nullptr);

}  // namespace translation::strict
