#include "Lzma2Blocks.h"

#include "LzmaDecoder.h"

namespace translation::lzma2 {

std::optional<std::vector<Block>> splitAtDictionaryResets(std::span<const std::uint8_t> stream,
                                                          std::uint64_t size) {
    std::vector<Block> blocks;
    std::size_t at = 0;
    std::uint64_t decoded = 0;
    auto closeLast = [&](std::size_t end) {
        blocks.back().packedEnd = end;
        blocks.back().outSize = static_cast<std::size_t>(decoded - blocks.back().outBegin);
    };
    while (at < stream.size()) {
        const auto chunk = readChunkHeader(stream, at);
        if (!chunk || chunk->decodedSize > size - decoded) {
            return std::nullopt;
        }
        if (chunk->endOfStream()) {
            if (at + 1 != stream.size() || blocks.empty() || decoded != size) {
                return std::nullopt;
            }
            closeLast(stream.size());
            return blocks;
        }
        if (chunk->resetsDictionary()) {
            if (!blocks.empty()) {
                closeLast(at);
            }
            blocks.push_back({at, 0, static_cast<std::size_t>(decoded), 0});
        } else if (blocks.empty()) {
            return std::nullopt;
        }
        at += chunk->headerSize + chunk->packedSize;
        decoded += chunk->decodedSize;
    }
    return std::nullopt;  // no end marker
}

bool decodeBlock(std::span<const std::uint8_t> stream, const Block& block,
                 std::span<std::uint8_t> out, std::uint32_t dictionarySize, bool releaseConsumed) {
    if (block.packedBegin >= block.packedEnd || block.packedEnd > stream.size() ||
        out.size() != block.outSize) {
        return false;
    }
    return decodeChunks(stream.subspan(block.packedBegin, block.packedEnd - block.packedBegin), out,
                        dictionarySize, releaseConsumed);
}

bool decodeStream(std::span<const std::uint8_t> stream, std::span<std::uint8_t> out,
                  std::uint32_t dictionarySize) {
    const auto blocks = splitAtDictionaryResets(stream, out.size());
    if (!blocks) {
        return false;
    }
    for (const auto& block : *blocks) {
        if (!decodeBlock(stream, block, out.subspan(block.outBegin, block.outSize),
                         dictionarySize)) {
            return false;
        }
    }
    return true;
}

}  // namespace translation::lzma2
