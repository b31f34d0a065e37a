#include "X86Filter.h"

namespace translation {
namespace {

// An address's top byte is plausible when it is all zeros or all ones.
bool isSignByte(std::uint8_t b) {
    return b == 0x00 || b == 0xFF;
}

// Indexed by the 3-bit mask of E8/E9 bytes among the last three positions.
constexpr bool kMaskAllowed[8] = {true, true, true, false, true, false, false, false};
constexpr int kMaskToByte[8] = {0, 1, 2, 2, 3, 3, 3, 3};

}  // namespace

std::size_t X86Decoder::convert(std::uint8_t* data, std::size_t size, std::uint32_t position) {
    if (size < 5) {
        return 0;
    }
    const std::uint32_t ip = position + 5;
    std::uint32_t mask = state_ & 7;
    std::size_t pos = 0;
    std::size_t previous = static_cast<std::size_t>(-1);  // last E8/E9 seen, relative
    const std::size_t limit = size - 4;
    for (;;) {
        while (pos < limit && (data[pos] & 0xFE) != 0xE8) {
            ++pos;
        }
        if (pos >= limit) {
            break;
        }
        std::uint8_t* p = data + pos;
        const std::size_t gap = pos - previous;
        if (gap > 3) {
            mask = 0;
        } else {
            mask = (mask << (gap - 1)) & 7;
            if (mask != 0) {
                const std::uint8_t b = p[4 - kMaskToByte[mask]];
                if (!kMaskAllowed[mask] || isSignByte(b)) {
                    previous = pos;
                    mask = ((mask << 1) & 7) | 1;
                    ++pos;
                    continue;
                }
            }
        }
        previous = pos;
        if (!isSignByte(p[4])) {
            mask = ((mask << 1) & 7) | 1;
            ++pos;
            continue;
        }
        std::uint32_t source = static_cast<std::uint32_t>(p[4]) << 24 |
                               static_cast<std::uint32_t>(p[3]) << 16 |
                               static_cast<std::uint32_t>(p[2]) << 8 | p[1];
        std::uint32_t target = 0;
        for (;;) {
            target = source - (ip + static_cast<std::uint32_t>(pos));
            if (mask == 0) {
                break;
            }
            const int shift = kMaskToByte[mask] * 8;
            if (!isSignByte(static_cast<std::uint8_t>(target >> (24 - shift)))) {
                break;
            }
            source = target ^ ((1u << (32 - shift)) - 1);
        }
        p[4] = static_cast<std::uint8_t>(~(((target >> 24) & 1) - 1));
        p[3] = static_cast<std::uint8_t>(target >> 16);
        p[2] = static_cast<std::uint8_t>(target >> 8);
        p[1] = static_cast<std::uint8_t>(target);
        pos += 5;
    }
    const std::size_t gap = pos - previous;
    state_ = gap > 3 ? 0 : (mask << (gap - 1)) & 7;
    return pos;
}

}  // namespace translation
