#pragma once

// An LZMA2 decoder that writes straight into the caller's buffer and uses what it has
// written as the dictionary, so a block decodes with no memory beyond its output. It
// decodes blocks that start with a dictionary reset (see Lzma2Blocks.h).

#include <cstddef>
#include <cstdint>
#include <span>

namespace translation::lzma2 {

// Decodes the chunks in `packed` into exactly `out`. The first chunk must reset the
// dictionary; a final end marker is allowed. False on any error in the data.
bool decodeChunks(std::span<const std::uint8_t> packed, std::span<std::uint8_t> out);

}  // namespace translation::lzma2
