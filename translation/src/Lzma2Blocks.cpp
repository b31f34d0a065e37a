#include "Lzma2Blocks.h"

#include "LzmaDecoder.h"

namespace translation::lzma2 {

// A chunk starts with its control byte:
//   0x00         end of the stream
//   0x01, 0x02   stored chunk (0x01 resets the dictionary); 2 bytes: size - 1
//   0x80 - 0xFF  LZMA chunk; bits 0-4 are bits 16-20 of (decoded size - 1), 2 more bytes of
//                it follow, then 2 bytes of (packed size - 1), and a properties byte from
//                0xC0 on. From 0xE0 on the chunk resets the dictionary.
std::optional<std::vector<Block>> splitAtDictionaryResets(std::span<const std::uint8_t> stream,
                                                          std::uint64_t size) {
    std::vector<Block> blocks;
    std::size_t at = 0;
    std::uint64_t decoded = 0;
    auto be16 = [&](std::size_t offset) {
        return static_cast<std::size_t>(stream[offset]) << 8 | stream[offset + 1];
    };
    while (at < stream.size()) {
        const std::uint8_t control = stream[at];
        if (control == 0x00) {
            if (at + 1 != stream.size() || blocks.empty() || decoded != size) {
                return std::nullopt;
            }
            blocks.back().packedEnd = stream.size();
            blocks.back().outSize = static_cast<std::size_t>(decoded - blocks.back().outBegin);
            return blocks;
        }
        std::size_t header = 0;
        std::size_t packed = 0;
        std::size_t unpacked = 0;
        if (control == 0x01 || control == 0x02) {
            header = 3;
            if (stream.size() - at < header) {
                return std::nullopt;
            }
            packed = unpacked = be16(at + 1) + 1;
        } else if (control >= 0x80) {
            header = control >= 0xC0 ? 6 : 5;
            if (stream.size() - at < header) {
                return std::nullopt;
            }
            unpacked = (static_cast<std::size_t>(control & 0x1F) << 16) + be16(at + 1) + 1;
            packed = be16(at + 3) + 1;
        } else {
            return std::nullopt;
        }
        if (packed > stream.size() - at - header || unpacked > size - decoded) {
            return std::nullopt;
        }
        const bool reset = control == 0x01 || control >= 0xE0;
        if (reset) {
            if (!blocks.empty()) {
                blocks.back().packedEnd = at;
                blocks.back().outSize = static_cast<std::size_t>(decoded - blocks.back().outBegin);
            }
            blocks.push_back({at, 0, static_cast<std::size_t>(decoded), 0});
        } else if (blocks.empty()) {
            return std::nullopt;
        }
        at += header + packed;
        decoded += unpacked;
    }
    return std::nullopt;  // no end marker
}

bool decodeBlock(std::span<const std::uint8_t> stream, const Block& block,
                 std::span<std::uint8_t> out) {
    if (block.packedBegin >= block.packedEnd || block.packedEnd > stream.size() ||
        out.size() != block.outSize) {
        return false;
    }
    return decodeChunks(stream.subspan(block.packedBegin, block.packedEnd - block.packedBegin),
                        out);
}

}  // namespace translation::lzma2
