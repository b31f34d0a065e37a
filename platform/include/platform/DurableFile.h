#pragma once

// The durable-file module: every file the program writes outside the crash handler goes
// through here. Data is flushed to the device before a file takes its final name, and a
// folder is flushed after its entries change, so a crash or power loss leaves either the
// old or the new state, never a torn file. Every function reports failure by its return
// value and never throws.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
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

enum class CreateOutcome {
    Created,        // the file did not exist and now holds `bytes`
    AlreadyExists,  // something exists at the path (a file, a folder or a link); untouched
    Failed,         // any other error; a partly written new file may remain
};

// Creates `path` exclusively (never opening what already exists there), writes `bytes`,
// flushes them and the folder entry.
CreateOutcome createNewFile(const std::filesystem::path& path, std::string_view bytes);

// Replaces the content of `path` with `bytes` as one step: the bytes go into a temporary
// file beside it (named "." + name + "." + random + ".tmp"), are flushed, and the temporary
// file is renamed over `path`; the folder entry is flushed too. Readers see either the old
// or the new content, never a mix, and a crash at any point leaves the old file intact.
//
// A link at `path` is followed, so the file it names is replaced and the link stays. An
// existing file keeps its permission bits; a file that is read-only (no write permission
// bit for its owner, or not writable by this process) is refused, as an editor would. A new
// file gets `newFileMode` less the umask; the process umask is never changed. Returns false
// on any error, leaving `path` as it was.
bool replaceFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                           unsigned newFileMode = 0666);

}  // namespace platform
