#pragma once

// An LZMA2 stream cut into blocks at its dictionary resets. No block refers back into
// another, so the blocks of one stream can be decoded at the same time.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace translation::lzma2 {

struct Block {
    std::size_t packedBegin = 0;  // within the stream
    std::size_t packedEnd = 0;    // the last block ends with the stream's end marker
    std::size_t outBegin = 0;     // within the decoded data
    std::size_t outSize = 0;
};

// Cuts `stream` at each chunk that resets the dictionary. nullopt unless the stream is a
// complete sequence of well-formed chunks that starts with a reset, ends with the end
// marker as its last byte, and decodes to exactly `size` bytes.
std::optional<std::vector<Block>> splitAtDictionaryResets(std::span<const std::uint8_t> stream,
                                                          std::uint64_t size);

// Decodes `block` of `stream` into `out` (block.outSize bytes), using what it writes there
// as the dictionary, of which the stream declares `dictionarySize` bytes (see
// decodeChunks). `releaseConsumed` releases the block's packed pages as the decoder moves
// past them (see decodeChunks). False on any error in the data. Only exhausted memory
// throws.
bool decodeBlock(std::span<const std::uint8_t> stream, const Block& block,
                 std::span<std::uint8_t> out, std::uint32_t dictionarySize,
                 bool releaseConsumed = false);

// Decodes the whole LZMA2 stream `stream` into exactly `out`, block after block on this
// thread; the same stream rules as splitAtDictionaryResets. False on any error in the data.
bool decodeStream(std::span<const std::uint8_t> stream, std::span<std::uint8_t> out,
                  std::uint32_t dictionarySize);

}  // namespace translation::lzma2
