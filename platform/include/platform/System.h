#pragma once

// Process identity, the system clock, the system's random source and what the system says
// about itself, as the rest of the program needs them.

#include <cstdint>
#include <span>
#include <string>

namespace platform {

// The id of the calling process.
std::uint32_t processId();

// When the calling process started, in the system's own units: comparable only with
// processStartTime's answers on the same machine since the same boot.
std::uint64_t ownStartTime();

// Whether the process that had `pid` and started at `startTime` (ownStartTime in it) still
// runs. A process id that now names a process started at another time is Gone (the id was
// reused); Unknown when the system does not tell (no right to ask, for example).
enum class ProcessPresence { Gone, Running, Unknown };
ProcessPresence processPresence(std::uint32_t pid, std::uint64_t startTime);

// Milliseconds since the system started, counting time spent suspended
// (CLOCK_BOOTTIME). Never goes backwards.
std::uint64_t tickCountMs();

// Fills `bytes` from the system's cryptographic random source (getrandom on Linux,
// BCryptGenRandom on Windows); false when the source failed or is missing.
bool fillRandom(std::span<std::uint8_t> bytes);

// The operating system and the machine, as crash reports describe them. A field that the
// system does not tell is empty.
struct SystemDescription {
    std::string name;          // "Linux", "Windows"
    std::string version;       // Linux: the kernel's release; Windows: "10.0.19045"
    std::string build;         // Linux: the kernel's build text; Windows: the update
                               // build revision, else the build number
    std::string architecture;  // of the machine: "x86_64", "arm64", "x86", ...
};
SystemDescription systemDescription();

}  // namespace platform
