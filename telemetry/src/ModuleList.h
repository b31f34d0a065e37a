#pragma once

// The modules (executable and shared objects) loaded into this process, in the form a crash
// event's debug_meta.images carries them, so the service can match addresses to symbols.
// Built at start-up, never inside a crash handler.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>

namespace telemetry {

// One entry per module: type "elf", code_file (the file's name only, so no user's home
// folder leaves the machine), image_addr, image_size, and when the module has a GNU build
// id, code_id (the build id in hex) and debug_id.
nlohmann::json loadedModules();

// The debug id of a build id: its first 16 bytes (zero-padded) read as a little-endian GUID,
// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx".
std::string debugIdFromBuildId(std::span<const std::uint8_t> buildId);

}  // namespace telemetry
