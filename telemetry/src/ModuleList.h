#pragma once

// The modules (executable and shared libraries) loaded into this process, in the form a
// crash event's debug_meta.images carries them, so the service can match addresses to
// symbols. Built at start-up, never inside a crash handler.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>

namespace telemetry {

// One entry per module: type, code_file (the full path, which tells the service's grouping
// rules the system's modules from the program's own; see reportedModulePath), image_addr
// ("0x..."), image_size, and where the module carries them, code_id and debug_id.
//   Linux: type "elf"; with a GNU build id, code_id is the build id in hex and debug_id
//   its debugIdFromBuildId.
//   Windows: type "pe"; code_id and debug_id (and debug_file, when named) from
//   readPeIdentity.
nlohmann::json loadedModules();

// The path a report names a module by, as UTF-8: `file` whole, except that the user's home
// folder `home` at its start is written "~", so that no user's name leaves the machine.
// Windows compares the folder names without regard to ASCII letter case, as it does.
std::string reportedModulePath(const std::filesystem::path& file,
                               const std::filesystem::path& home);

#ifdef _WIN32
// The entry of one module mapped at `base` with `size` bytes, loaded from `file`.
nlohmann::json describeModule(const std::filesystem::path& file, const void* base, std::size_t size,
                              const std::filesystem::path& home);
#endif

// The debug id of a build id: its first 16 bytes (zero-padded) read as a little-endian GUID,
// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx".
std::string debugIdFromBuildId(std::span<const std::uint8_t> buildId);

// What the headers of a PE image, as mapped in memory, say about who built it.
struct PeIdentity {
    // The link time stamp as eight upper-case hex digits, then the image size in hex: the
    // key symbol servers file the binary under.
    std::string codeId;
    // From the CodeView (RSDS) debug record, when there is one: its GUID as a debug id,
    // followed by "-" and the age in hex when the age is not 0; and the name of the debug
    // file it names, folders removed (may be empty).
    std::string debugId;
    std::string debugFile;
};

// Nothing when `image` does not hold PE headers within its bounds. A debug record that is
// missing or runs out of the image leaves debugId empty.
std::optional<PeIdentity> readPeIdentity(std::span<const std::uint8_t> image);

// Lower-case hex digits of `bytes`; "0x" and the hex digits of `value`.
std::string hexText(std::span<const std::uint8_t> bytes);
std::string addressText(std::uintptr_t value);

}  // namespace telemetry
