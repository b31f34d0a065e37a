#pragma once

// CRC-32 (the reflected 0xEDB88320 polynomial the 7z format uses), eight bytes a step.

#include <cstddef>
#include <cstdint>
#include <span>

namespace translation {

// Continues `crc` (0 to start) over `bytes`.
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

}  // namespace translation
