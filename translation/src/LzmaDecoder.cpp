#include "LzmaDecoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <memory>

namespace translation::lzma2 {
namespace {

#define VESK2_INLINE inline __attribute__((always_inline))

using Prob = std::uint16_t;

constexpr int kProbBits = 11;
constexpr Prob kProbInit = 1 << (kProbBits - 1);
constexpr int kMoveBits = 5;
constexpr std::uint32_t kTop = 1u << 24;

constexpr int kStates = 12;
constexpr int kPosStatesMax = 16;
constexpr int kEndPosModelIndex = 14;
constexpr int kFullDistances = 128;
constexpr int kAlignBits = 4;
constexpr int kLiteralCodersMax = 16;  // LZMA2 allows lc + lp <= 4

struct LengthModel {
    Prob choice;
    Prob choice2;
    Prob low[kPosStatesMax][8];
    Prob mid[kPosStatesMax][8];
    Prob high[256];
};

template <std::size_t N>
void fillInitial(Prob (&probs)[N]) {
    std::fill(probs, probs + N, kProbInit);
}

template <std::size_t N, std::size_t M>
void fillInitial(Prob (&probs)[N][M]) {
    for (auto& row : probs) {
        fillInitial(row);
    }
}

void fillInitial(LengthModel& m) {
    m.choice = m.choice2 = kProbInit;
    fillInitial(m.low);
    fillInitial(m.mid);
    fillInitial(m.high);
}

// Every probability of the LZMA model; all start at one half.
struct Model {
    Prob isMatch[kStates][kPosStatesMax];
    Prob isRep[kStates];
    Prob isRepG0[kStates];
    Prob isRepG1[kStates];
    Prob isRepG2[kStates];
    Prob isRep0Long[kStates][kPosStatesMax];
    Prob posSlot[4][64];
    Prob posSpecial[1 + kFullDistances - kEndPosModelIndex];
    Prob align[1 << kAlignBits];
    LengthModel length;
    LengthModel repLength;
    Prob literal[0x300 * kLiteralCodersMax];

    void reset() {
        fillInitial(isMatch);
        fillInitial(isRep);
        fillInitial(isRepG0);
        fillInitial(isRepG1);
        fillInitial(isRepG2);
        fillInitial(isRep0Long);
        fillInitial(posSlot);
        fillInitial(posSpecial);
        fillInitial(align);
        fillInitial(length);
        fillInitial(repLength);
        fillInitial(literal);
    }
};

// The range decoder over one LZMA chunk's packed bytes. Reading past them yields zeros
// and marks the chunk as overrun.
struct RangeDecoder {
    const std::uint8_t* in;
    const std::uint8_t* end;
    std::uint32_t range;
    std::uint32_t code;
    bool overrun;

    VESK2_INLINE void normalize() {
        if (range < kTop) {
            range <<= 8;
            code <<= 8;
            if (in != end) {
                code |= *in++;
            } else {
                overrun = true;
            }
        }
    }

    VESK2_INLINE unsigned bit(Prob& p) {
        const std::uint32_t bound = (range >> kProbBits) * p;
        unsigned result;
        if (code < bound) {
            range = bound;
            p = static_cast<Prob>(p + (((1 << kProbBits) - p) >> kMoveBits));
            result = 0;
        } else {
            range -= bound;
            code -= bound;
            p = static_cast<Prob>(p - (p >> kMoveBits));
            result = 1;
        }
        normalize();
        return result;
    }

    VESK2_INLINE unsigned tree(Prob* probs, int bits) {
        unsigned m = 1;
        for (int i = 0; i < bits; ++i) {
            m = (m << 1) | bit(probs[m]);
        }
        return m - (1u << bits);
    }

    VESK2_INLINE unsigned reverseTree(Prob* probs, int bits) {
        unsigned m = 1;
        unsigned symbol = 0;
        for (int i = 0; i < bits; ++i) {
            const unsigned b = bit(probs[m]);
            m = (m << 1) | b;
            symbol |= b << i;
        }
        return symbol;
    }

    VESK2_INLINE std::uint32_t direct(int bits) {
        std::uint32_t result = 0;
        for (int i = 0; i < bits; ++i) {
            range >>= 1;
            code -= range;
            const std::uint32_t mask = 0u - (code >> 31);  // all ones when code went below 0
            code += range & mask;
            result = (result << 1) + (mask + 1);
            normalize();
        }
        return result;
    }

    // Zero-based length: 0 means the shortest match (2 bytes).
    VESK2_INLINE unsigned length(LengthModel& m, unsigned posState) {
        if (bit(m.choice) == 0) {
            return tree(m.low[posState], 3);
        }
        if (bit(m.choice2) == 0) {
            return 8 + tree(m.mid[posState], 3);
        }
        return 16 + tree(m.high, 8);
    }
};

struct Properties {
    unsigned lc = 0;
    unsigned lp = 0;
    unsigned pb = 0;
};

// The state carried from chunk to chunk until a chunk resets it.
struct Decoder {
    Model model;
    Properties properties;
    unsigned state = 0;
    std::uint32_t reps[4] = {0, 0, 0, 0};
    bool haveProperties = false;
    // Matches reach back at most this far (as a distance - 1: rep0 < dictionarySize).
    std::uint32_t dictionarySize = 0;

    void resetState() {
        model.reset();
        state = 0;
        std::fill(std::begin(reps), std::end(reps), 0);
    }
};

// Decodes one LZMA chunk: out[pos, pos + size) from `packed`. The dictionary is the last
// d.dictionarySize bytes of out[0, pos).
bool decodeLzmaChunk(Decoder& d, std::span<const std::uint8_t> packed, std::uint8_t* out,
                     std::size_t pos, std::size_t size) {
    if (packed.size() < 5 || packed[0] != 0) {
        return false;
    }
    RangeDecoder rc{packed.data() + 5, packed.data() + packed.size(), 0xFFFFFFFFu,
                    static_cast<std::uint32_t>(packed[1]) << 24 |
                        static_cast<std::uint32_t>(packed[2]) << 16 |
                        static_cast<std::uint32_t>(packed[3]) << 8 | packed[4],
                    false};
    if (rc.code == rc.range) {
        return false;
    }
    Model& m = d.model;
    const unsigned lc = d.properties.lc;
    const std::size_t lpMask = (std::size_t{1} << d.properties.lp) - 1;
    const std::size_t pbMask = (std::size_t{1} << d.properties.pb) - 1;
    unsigned state = d.state;
    std::uint32_t rep0 = d.reps[0], rep1 = d.reps[1], rep2 = d.reps[2], rep3 = d.reps[3];
    const std::size_t end = pos + size;

    while (pos < end) {
        const unsigned posState = static_cast<unsigned>(pos & pbMask);
        if (rc.bit(m.isMatch[state][posState]) == 0) {
            const unsigned previous = pos > 0 ? out[pos - 1] : 0;
            Prob* probs = m.literal + 0x300 * (((pos & lpMask) << lc) + (previous >> (8 - lc)));
            unsigned symbol = 1;
            if (state >= 7) {
                // After a match the byte at the match distance guides the first bits.
                unsigned matchByte = out[pos - rep0 - 1];
                do {
                    const unsigned matchBit = (matchByte >> 7) & 1;
                    matchByte <<= 1;
                    const unsigned b = rc.bit(probs[((1 + matchBit) << 8) + symbol]);
                    symbol = (symbol << 1) | b;
                    if (matchBit != b) {
                        break;
                    }
                } while (symbol < 0x100);
            }
            while (symbol < 0x100) {
                symbol = (symbol << 1) | rc.bit(probs[symbol]);
            }
            out[pos++] = static_cast<std::uint8_t>(symbol);
            state = state < 4 ? 0 : (state < 10 ? state - 3 : state - 6);
            continue;
        }

        unsigned length = 0;
        if (rc.bit(m.isRep[state]) == 0) {
            length = rc.length(m.length, posState);
            state = state < 7 ? 7 : 10;
            const unsigned lengthState = std::min(length, 3u);
            const unsigned slot = rc.tree(m.posSlot[lengthState], 6);
            std::uint32_t distance = slot;
            if (slot >= 4) {
                const int directBits = static_cast<int>(slot >> 1) - 1;
                distance = (2 | (slot & 1)) << directBits;
                if (slot < kEndPosModelIndex) {
                    distance += rc.reverseTree(m.posSpecial + (distance - slot), directBits);
                } else {
                    distance += rc.direct(directBits - kAlignBits) << kAlignBits;
                    distance += rc.reverseTree(m.align, kAlignBits);
                }
            }
            rep3 = rep2;
            rep2 = rep1;
            rep1 = rep0;
            rep0 = distance;  // the end marker (all ones) is no distance in LZMA2; see below
        } else {
            if (pos == 0) {
                return false;
            }
            if (rc.bit(m.isRepG0[state]) == 0) {
                if (rc.bit(m.isRep0Long[state][posState]) == 0) {
                    // A single byte from the last distance.
                    state = state < 7 ? 9 : 11;
                    if (rep0 >= pos || rep0 >= d.dictionarySize) {
                        return false;
                    }
                    out[pos] = out[pos - rep0 - 1];
                    ++pos;
                    continue;
                }
            } else {
                std::uint32_t distance;
                if (rc.bit(m.isRepG1[state]) == 0) {
                    distance = rep1;
                } else {
                    if (rc.bit(m.isRepG2[state]) == 0) {
                        distance = rep2;
                    } else {
                        distance = rep3;
                        rep3 = rep2;
                    }
                    rep2 = rep1;
                }
                rep1 = rep0;
                rep0 = distance;
            }
            length = rc.length(m.repLength, posState);
            state = state < 7 ? 8 : 11;
        }

        // Copy length + 2 bytes from rep0 + 1 back; a match never runs past the chunk.
        const std::size_t count = length + 2;
        if (rep0 >= pos || rep0 >= d.dictionarySize || count > end - pos) {
            return false;
        }
        const std::size_t distance = std::size_t{rep0} + 1;
        std::uint8_t* to = out + pos;
        const std::uint8_t* from = to - distance;
        if (distance >= count) {
            std::memcpy(to, from, count);
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                to[i] = from[i];
            }
        }
        pos += count;
    }

    d.state = state;
    d.reps[0] = rep0;
    d.reps[1] = rep1;
    d.reps[2] = rep2;
    d.reps[3] = rep3;
    // The chunk's packed bytes are used up exactly and the range coder ends clean.
    return !rc.overrun && rc.in == rc.end && rc.code == 0;
}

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
                  std::uint32_t dictionarySize) {
    auto decoder = std::make_unique<Decoder>();
    decoder->dictionarySize = dictionarySize;
    std::size_t at = 0;
    std::size_t pos = 0;
    bool first = true;
    while (at < packed.size()) {
        const auto chunk = readChunkHeader(packed, at);
        if (!chunk) {
            return false;
        }
        if (chunk->endOfStream()) {
            // The end marker: only as the very last byte.
            return at + 1 == packed.size() && pos == out.size();
        }
        if (first != chunk->resetsDictionary()) {
            return false;  // a block starts with a reset and holds no other
        }
        first = false;
        if (chunk->decodedSize > out.size() - pos) {
            return false;
        }
        const auto data = packed.subspan(at + chunk->headerSize, chunk->packedSize);
        if (chunk->stored()) {
            std::memcpy(out.data() + pos, data.data(), data.size());
            if (chunk->resetsDictionary()) {
                decoder->haveProperties = false;  // the next LZMA chunk must set them
            }
        } else {
            if (chunk->control >= 0xC0) {
                unsigned value = packed[at + 5];
                if (value >= 9 * 5 * 5) {
                    return false;
                }
                Properties properties;
                properties.lc = value % 9;
                value /= 9;
                properties.lp = value % 5;
                properties.pb = value / 5;
                if (properties.lc + properties.lp > 4) {
                    return false;
                }
                decoder->properties = properties;
                decoder->haveProperties = true;
            } else if (!decoder->haveProperties) {
                return false;
            }
            if (chunk->control >= 0xA0) {
                decoder->resetState();
            }
            if (!decodeLzmaChunk(*decoder, data, out.data(), pos, chunk->decodedSize)) {
                return false;
            }
        }
        pos += chunk->decodedSize;
        at += chunk->headerSize + chunk->packedSize;
    }
    return pos == out.size();
}

bool decodeLzma(std::span<const std::uint8_t> packed, std::span<const std::uint8_t> properties,
                std::span<std::uint8_t> out) {
    if (properties.size() != 5 || properties[0] >= 9 * 5 * 5) {
        return false;
    }
    auto decoder = std::make_unique<Decoder>();
    unsigned value = properties[0];
    decoder->properties.lc = value % 9;
    value /= 9;
    decoder->properties.lp = value % 5;
    decoder->properties.pb = value / 5;
    if (decoder->properties.lc + decoder->properties.lp > 4) {
        return false;
    }
    decoder->dictionarySize =
        std::max<std::uint32_t>(4096, static_cast<std::uint32_t>(properties[1]) |
                                          static_cast<std::uint32_t>(properties[2]) << 8 |
                                          static_cast<std::uint32_t>(properties[3]) << 16 |
                                          static_cast<std::uint32_t>(properties[4]) << 24);
    decoder->haveProperties = true;
    decoder->resetState();
    return !out.empty() && decodeLzmaChunk(*decoder, packed, out.data(), 0, out.size());
}

}  // namespace translation::lzma2
