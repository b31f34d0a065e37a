#pragma once

// An LZMA2 decoder that writes straight into the caller's buffer and uses what it has
// written as the dictionary, so a block decodes with no memory beyond its output. It
// decodes blocks that start with a dictionary reset (see Lzma2Blocks.h). The LZMA core is
// lzma-dev's LzmaDec.c; the chunk layout, the properties and the resets are read here.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace translation::lzma2 {

// The header of one LZMA2 chunk. Its first byte, the control byte:
//   0x00         end of the stream (a header of its own, with no data)
//   0x01, 0x02   stored chunk (0x01 resets the dictionary); 2 bytes: size - 1
//   0x80 - 0xFF  LZMA chunk; bits 0-4 are bits 16-20 of (decoded size - 1), 2 more bytes of
//                it follow, then 2 bytes of (packed size - 1), and a properties byte from
//                0xC0 on. From 0xA0 on the chunk resets the LZMA state, from 0xE0 on also
//                the dictionary.
struct ChunkHeader {
    std::uint8_t control = 0;
    std::size_t headerSize = 0;
    std::size_t packedSize = 0;  // the data after the header
    std::size_t decodedSize = 0;

    bool endOfStream() const { return control == 0x00; }
    bool stored() const { return control == 0x01 || control == 0x02; }
    bool resetsDictionary() const { return control == 0x01 || control >= 0xE0; }
};

// Reads the chunk header at `at`. nullopt for an invalid control byte, or when the header
// or its data runs past the end of `stream`.
std::optional<ChunkHeader> readChunkHeader(std::span<const std::uint8_t> stream, std::size_t at);

// The dictionary size that LZMA2's property byte declares: 4 KiB for 0, doubling every
// two steps with the odd steps in between (3 * 2^n), and 4 GiB - 1 for 40. nullopt for a
// byte above 40.
std::optional<std::uint32_t> dictionarySize(std::uint8_t property);

// Decodes the chunks in `packed` into exactly `out`. The first chunk must reset the
// dictionary; a final end marker is allowed. A match may reach back at most
// `dictionarySize` bytes, as far as the stream declares it keeps (and as every other
// decoder refuses beyond). False on any error in the data.
// `releaseConsumed` releases the pages of `packed` behind the decoder as it moves on (for
// the archive linked into the executable only), so that a long block does not keep its
// whole packed data resident until it is done.
bool decodeChunks(std::span<const std::uint8_t> packed, std::span<std::uint8_t> out,
                  std::uint32_t dictionarySize, bool releaseConsumed = false);

// Decodes a plain LZMA stream (a 7z header or block coded with LZMA) into exactly `out`:
// `properties` are the coder's five property bytes (lc/lp/pb, then the dictionary size,
// little-endian); `packed` holds the range coder's bytes and nothing after them. An end
// marker right after the last byte is taken (some writers put one, 7-Zip does not); one
// that comes early is damage. False on any error in the data.
bool decodeLzma(std::span<const std::uint8_t> packed, std::span<const std::uint8_t> properties,
                std::span<std::uint8_t> out);

}  // namespace translation::lzma2
