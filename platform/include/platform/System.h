#pragma once

// Process identity and the system clock, as the rest of the program needs them.

#include <cstdint>

namespace platform {

// The id of the calling process.
std::uint32_t processId();

// Milliseconds since the system started, counting time spent suspended
// (CLOCK_BOOTTIME). Never goes backwards.
std::uint64_t tickCountMs();

}  // namespace platform
