#include "LzmaDecoder.h"

// The LZMA core is LzmaDec.c as the lzma-dev package ships it (public domain); this file
// drives it chunk by chunk the way LZMA2 lays chunks out, with the output buffer as its
// dictionary. It refuses a match that reaches back further than the properties' dictionary
// size, which is set here to the size the archive declares.
extern "C" {
#include "LzmaDec.h"
// Part of LzmaDec.c without a declaration in its header; its own LZMA2 driver declares it
// the same way. Starts a new range coder, and on request a new dictionary or LZMA state.
void LzmaDec_InitDicAndState(CLzmaDec* p, Bool initDic, Bool initState);
}

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/MappedPages.h"

namespace translation::lzma2 {
namespace {

void* allocate(void*, std::size_t size) {
    return std::malloc(size);
}
void release(void*, void* address) {
    std::free(address);
}
ISzAlloc kAllocator = {allocate, release};

// An LZMA decoder whose dictionary is `out`, and which owns its probability tables.
class Decoder {
public:
    Decoder(std::span<std::uint8_t> out, std::uint32_t dictionarySize) {
        LzmaDec_Construct(&state_);
        state_.dic = out.data();
        state_.dicBufSize = out.size();
        state_.dicPos = 0;
        state_.prop.dicSize = dictionarySize;
        LzmaDec_InitDicAndState(&state_, True, True);
    }
    ~Decoder() { LzmaDec_FreeProbs(&state_, &kAllocator); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    CLzmaDec& state() { return state_; }
    bool haveProperties() const { return state_.probs != nullptr; }

    // lc/lp/pb from `properties` and the dictionary size as it is. False for values LZMA2
    // does not allow.
    bool setProperties(std::uint8_t properties, bool lzma2) {
        if (properties >= 9 * 5 * 5) {
            return false;
        }
        const unsigned lc = properties % 9;
        const unsigned lp = properties / 9 % 5;
        if (lzma2 && lc + lp > 4) {
            return false;
        }
        const std::uint32_t size = state_.prop.dicSize;
        const Byte encoded[LZMA_PROPS_SIZE] = {
            properties, static_cast<Byte>(size), static_cast<Byte>(size >> 8),
            static_cast<Byte>(size >> 16), static_cast<Byte>(size >> 24)};
        const SRes result = LzmaDec_AllocateProbs(&state_, encoded, LZMA_PROPS_SIZE, &kAllocator);
        if (result == SZ_ERROR_MEM) {
            throw std::bad_alloc();
        }
        return result == SZ_OK;
    }

    // Decodes `packed`, one range coder's bytes, into exactly the next `size` bytes of the
    // output: every byte used, the coder ending clean. With `endMarker`, an end marker may
    // follow the last byte (as writers that do not rely on the size put one); an end
    // marker anywhere else is damage.
    bool decode(std::span<const std::uint8_t> packed, std::size_t size, bool endMarker = false) {
        if (size > state_.dicBufSize - state_.dicPos) {
            return false;
        }
        const SizeT limit = state_.dicPos + size;
        SizeT used = packed.size();
        ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
        const SRes result =
            LzmaDec_DecodeToDic(&state_, limit, packed.data(), &used, LZMA_FINISH_END, &status);
        const bool ended = status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK ||
                           (endMarker && status == LZMA_STATUS_FINISHED_WITH_MARK);
        return result == SZ_OK && ended && used == packed.size() && state_.dicPos == limit;
    }

    // Stored bytes: copied into the output and counted as LzmaDec counts what it decodes.
    void store(std::span<const std::uint8_t> data) {
        std::memcpy(state_.dic + state_.dicPos, data.data(), data.size());
        if (state_.checkDicSize == 0 && state_.prop.dicSize - state_.processedPos <= data.size()) {
            state_.checkDicSize = state_.prop.dicSize;
        }
        state_.processedPos += static_cast<UInt32>(data.size());
        state_.dicPos += data.size();
    }

private:
    CLzmaDec state_;
};

}  // namespace

std::optional<ChunkHeader> readChunkHeader(std::span<const std::uint8_t> stream, std::size_t at) {
    if (at >= stream.size()) {
        return std::nullopt;
    }
    ChunkHeader chunk;
    chunk.control = stream[at];
    const std::size_t left = stream.size() - at;
    auto be16 = [&](std::size_t offset) {
        return std::size_t{stream[at + offset]} << 8 | stream[at + offset + 1];
    };
    if (chunk.endOfStream()) {
        chunk.headerSize = 1;
    } else if (chunk.stored()) {
        chunk.headerSize = 3;
        if (left < chunk.headerSize) {
            return std::nullopt;
        }
        chunk.packedSize = chunk.decodedSize = be16(1) + 1;
    } else if (chunk.control >= 0x80) {
        chunk.headerSize = chunk.control >= 0xC0 ? 6 : 5;
        if (left < chunk.headerSize) {
            return std::nullopt;
        }
        chunk.decodedSize = (std::size_t{chunk.control & 0x1Fu} << 16 | be16(1)) + 1;
        chunk.packedSize = be16(3) + 1;
    } else {
        return std::nullopt;
    }
    if (chunk.packedSize > left - chunk.headerSize) {
        return std::nullopt;
    }
    return chunk;
}

std::optional<std::uint32_t> dictionarySize(std::uint8_t property) {
    if (property > 40) {
        return std::nullopt;
    }
    if (property == 40) {
        return 0xFFFFFFFFu;
    }
    return (2u | (property & 1u)) << (property / 2 + 11);
}

bool decodeChunks(std::span<const std::uint8_t> packed, std::span<std::uint8_t> out,
                  std::uint32_t dictionarySize, bool releaseConsumed) {
    // Consumed input is released in steps of this much (whole pages only).
    constexpr std::size_t kReleaseStep = 1u << 20;
    std::size_t released = 0;
    Decoder decoder(out, dictionarySize);
    CLzmaDec& state = decoder.state();
    bool propertiesSet = false;  // since the last dictionary reset
    std::size_t at = 0;
    bool first = true;
    while (at < packed.size()) {
        const auto chunk = readChunkHeader(packed, at);
        if (!chunk) {
            return false;
        }
        if (chunk->endOfStream()) {
            // The end marker: only as the very last byte.
            return at + 1 == packed.size() && state.dicPos == out.size();
        }
        if (first != chunk->resetsDictionary()) {
            return false;  // a block starts with a reset and holds no other
        }
        first = false;
        if (chunk->decodedSize > out.size() - state.dicPos) {
            return false;
        }
        const auto data = packed.subspan(at + chunk->headerSize, chunk->packedSize);
        if (chunk->stored()) {
            LzmaDec_InitDicAndState(&state, chunk->resetsDictionary() ? True : False, False);
            if (chunk->resetsDictionary()) {
                propertiesSet = false;  // the next LZMA chunk must set them
            }
            decoder.store(data);
        } else {
            if (chunk->control >= 0xC0) {
                if (!decoder.setProperties(packed[at + 5], true)) {
                    return false;
                }
                propertiesSet = true;
            } else if (!propertiesSet) {
                return false;
            }
            const unsigned reset = (chunk->control >> 5) & 3;  // 3: dictionary, >= 1: state
            LzmaDec_InitDicAndState(&state, reset == 3 ? True : False, reset != 0 ? True : False);
            if (!decoder.decode(data, chunk->decodedSize)) {
                return false;
            }
        }
        at += chunk->headerSize + chunk->packedSize;
        if (releaseConsumed && at - released >= kReleaseStep) {
            platform::releaseMappedPages(packed.data() + released, at - released);
            released = at;
        }
    }
    return state.dicPos == out.size();
}

bool decodeLzma(std::span<const std::uint8_t> packed, std::span<const std::uint8_t> properties,
                std::span<std::uint8_t> out) {
    if (properties.size() != 5 || out.empty()) {
        return false;
    }
    const std::uint32_t dictionarySize = static_cast<std::uint32_t>(properties[1]) |
                                         static_cast<std::uint32_t>(properties[2]) << 8 |
                                         static_cast<std::uint32_t>(properties[3]) << 16 |
                                         static_cast<std::uint32_t>(properties[4]) << 24;
    // As every LZMA decoder: no dictionary below 4 KiB.
    Decoder decoder(out, std::max<std::uint32_t>(dictionarySize, 1u << 12));
    return decoder.setProperties(properties[0], false) && decoder.decode(packed, out.size(), true);
}

}  // namespace translation::lzma2
