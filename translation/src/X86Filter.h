#pragma once

// The BCJ x86 filter in its decoding direction: turns the absolute addresses the encoder
// wrote into x86 CALL (E8) and JMP (E9) instructions back into relative ones.

#include <cstddef>
#include <cstdint>

namespace translation {

class X86Decoder {
public:
    // Converts `data`, the stream's bytes from `position` on, in place, and returns how many
    // of them are final. The rest (at most four bytes) must be passed again at the front of
    // the next call; at the end of the stream they stay as they are.
    std::size_t convert(std::uint8_t* data, std::size_t size, std::uint32_t position);

private:
    std::uint32_t state_ = 0;  // which of the last three bytes before `position` were E8/E9
};

}  // namespace translation
