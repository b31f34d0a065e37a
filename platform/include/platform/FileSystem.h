#pragma once

// The file-system queries and changes that the install, the folder checks and the window
// make on a game folder, in a form that works on every path a player has:
//
// - on Windows every call goes through the extended form of the path (`\\?\C:\...`,
//   `\\?\UNC\server\share\...`), so folders deeper than 260 characters work whatever the
//   system's long-path setting; the path is cleaned up first as the system would do it;
// - removing a file or a folder tree removes read-only files too (on Windows the read-only
//   attribute is cleared first; the standard library stops there);
// - links are resolved to a real path by the final path of an open handle on Windows
//   (symbolic links, junctions, mount points), by the kernel's resolution on Linux.
//
// On Linux these are the standard library's operations, with the same error codes. None of
// them throws for a file-system error; each reports it in the error code it returns or sets
// (cleared on success).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace platform {

// The form of `path` that the system's file interfaces take at any length. On Windows an
// absolute path (a drive and a separator, or a network share) becomes its extended form,
// made lexically normal first ("/" to "\", "." and ".." applied, as the system does for
// the plain form); a relative path, and a path already in a device or extended form, come
// back unchanged. On Linux the path itself.
std::filesystem::path extendedPath(const std::filesystem::path& path);

// Whether something is at `path`, links followed. A missing path, or one under a file,
// is `false` without an error.
bool exists(const std::filesystem::path& path, std::error_code& error);

// Whether `path` is a regular file, links followed. A missing path is `false` without an
// error.
bool isRegularFile(const std::filesystem::path& path, std::error_code& error);

// Whether `path` is a folder, links followed. A missing path is `false` without an error.
bool isFolder(const std::filesystem::path& path, std::error_code& error);

// The names of the entries of the folder `path` (links followed), "." and ".." left out,
// in no particular order. A folder that cannot be listed sets `error` and gives none.
std::vector<std::filesystem::path> folderEntries(const std::filesystem::path& path,
                                                 std::error_code& error);

// Whether `path`, links followed, is an empty folder (no entries) or an empty file (size
// 0). A folder that cannot be listed sets `error`.
bool isEmpty(const std::filesystem::path& path, std::error_code& error);

// Creates the one folder `path` (its parent must exist): true when it was created, false
// when a folder was there already. Anything else at `path` is an error.
bool createFolder(const std::filesystem::path& path, std::error_code& error);

// Creates `path` and every missing folder above it. An existing folder is no error.
void createFolders(const std::filesystem::path& path, std::error_code& error);

// Removes the file (or link, or empty folder) at `path`, read-only or not. A missing
// path is no error.
std::error_code removeFile(const std::filesystem::path& path);

// Removes `path` with everything under it, read-only files and folders included; a link
// inside is removed itself, never followed. Goes on after an entry that cannot be removed
// and reports the first error, so as little as possible is left. A missing path is no
// error.
std::error_code removeTree(const std::filesystem::path& path);

// The real path of the existing `path`: every link on the way resolved, "." and ".."
// applied, no trailing separator but for a root ("C:\", "/"). On Windows the path of the
// handle that opening `path` gives, in its plain form ("C:\...", "\\server\share\...").
// Sets `error` and returns an empty path when `path` cannot be opened or resolved.
std::filesystem::path finalPath(const std::filesystem::path& path, std::error_code& error);

// What a failed file operation means for the player: the disk is full, this user may not
// write there (a read-only folder or mount), or another program holds the file open.
enum class FileErrorKind { Other, NoSpace, NoPermission, InUse };

// The kind of `error`, as reported by this layer or the standard library on this system.
FileErrorKind fileErrorKind(const std::error_code& error);

// Bytes this user may still write on the volume that holds the existing folder `folder`;
// nothing when the system cannot tell.
std::optional<std::uint64_t> availableSpace(const std::filesystem::path& folder);

// Whether a new file can be created in the existing folder `folder`: a probe file with a
// name of its own is created there and removed again. The error of the creation, if any.
std::error_code probeWritable(const std::filesystem::path& folder);

}  // namespace platform
