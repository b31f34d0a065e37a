#pragma once

// File operations that survive a power loss in a defined state: data is flushed before a
// file takes its final name, and a folder is flushed after its entries change. Every
// function reports failure by its return value and never throws.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <system_error>

namespace platform {

// Creates or truncates `path`, writes `bytes` unchanged, flushes them to the device and
// closes the file. A link at `path` itself is not followed.
std::error_code writeFileDurably(const std::filesystem::path& path,
                                 std::span<const std::uint8_t> bytes);

// Flushes the entries of the folder `path` (new, renamed and removed names) to the device.
// File systems that cannot flush a folder count as success.
std::error_code syncFolder(const std::filesystem::path& path);

// Moves the file `from` to `to`, replacing a file at `to`. On one file system this is an
// atomic rename. Across file systems the file is copied next to `to` under a temporary
// name, flushed, renamed over `to`, and only then is `from` removed, so `to` is never torn.
std::error_code moveReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether `path` itself is a symbolic link (not followed); nothing when it cannot be
// examined, for example because it does not exist.
std::optional<bool> isSymbolicLink(const std::filesystem::path& path);

}  // namespace platform
