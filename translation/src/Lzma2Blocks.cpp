#include "Lzma2Blocks.h"

#include <lzma.h>

#include <algorithm>
#include <memory>
#include <new>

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
                 std::uint32_t dictionarySize, std::span<std::uint8_t> out) {
    if (block.packedBegin >= block.packedEnd || block.packedEnd > stream.size() ||
        out.size() != block.outSize) {
        return false;
    }
    // Matches reach back no further than the block's start, so a dictionary of the
    // block's size does; liblzma allocates it in full.
    lzma_options_lzma options{};
    lzma_lzma_preset(&options, 0);
    options.dict_size = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(
        block.outSize, LZMA_DICT_SIZE_MIN, std::max<std::uint32_t>(dictionarySize, LZMA_DICT_SIZE_MIN)));
    const lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream decoder = LZMA_STREAM_INIT;
    const lzma_ret started = lzma_raw_decoder(&decoder, filters);
    if (started == LZMA_MEM_ERROR) {
        throw std::bad_alloc();
    }
    if (started != LZMA_OK) {
        return false;
    }
    std::unique_ptr<lzma_stream, void (*)(lzma_stream*)> owner(&decoder, lzma_end);
    const bool last = block.packedEnd == stream.size();
    decoder.next_in = stream.data() + block.packedBegin;
    decoder.avail_in = block.packedEnd - block.packedBegin;
    decoder.next_out = out.data();
    decoder.avail_out = out.size();
    lzma_ret status = LZMA_OK;
    while (status == LZMA_OK && (decoder.avail_in != 0 || (last && decoder.avail_out != 0))) {
        const std::size_t before = decoder.avail_in + decoder.avail_out;
        status = lzma_code(&decoder, LZMA_RUN);
        if (status == LZMA_OK && decoder.avail_in + decoder.avail_out == before) {
            break;  // no progress: the data ends early or the output is full
        }
    }
    if (status == LZMA_MEM_ERROR) {
        throw std::bad_alloc();
    }
    return decoder.avail_in == 0 && decoder.avail_out == 0 &&
           (last ? status == LZMA_STREAM_END : status == LZMA_OK);
}

}  // namespace translation::lzma2
