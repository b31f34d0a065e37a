#pragma once

// The acceptance rule for a game folder and the two path helpers it is made of. All three
// are pure or read-only, callable from any thread, and never throw for file-system errors.

#include <filesystem>
#include <string>

namespace translation {

// True when `path` is absolute on this system. On Linux: it starts with "/"; a path that
// starts with anything else (including "\" and "~") is relative. On Windows: a drive letter,
// ":" and a separator ("C:\Games"), or a root name such as a network share or a device
// prefix followed by a separator; "C:Games" and "\Games" are relative.
bool isAbsolutePath(const std::filesystem::path& path);

// The lexically normal form of `path`, without touching the file system: runs of "/"
// become one, "." elements are removed, a folder name followed by ".." is removed together
// with that "..", ".." elements directly after the root are removed, and a trailing "/"
// stays (so "/Games/VESK2/bin/.." becomes "/Games/VESK2/"). No link is resolved and the
// letter case is kept. "\" is an ordinary character in a Linux file name and is kept.
// On Windows every separator becomes "\" first.
std::filesystem::path lexicallyNormal(const std::filesystem::path& path);

// The one acceptance rule for a game folder. Returns the lexically normal form of `path`
// when it is absolute, exists and is not empty (a folder with at least one entry, or a
// regular file with at least one byte; links are followed). Returns an empty path when
// the folder is not accepted, including when any of these cannot be determined.
std::filesystem::path normalizeGameDirectory(const std::filesystem::path& path);

// Why normalizeGameDirectory takes or refuses `path`, as a phrase for diagnostics:
// "accepted", "not absolute", "does not exist", "is empty", ... Never touches anything.
std::string describeGameDirectory(const std::filesystem::path& path);

// The link-free real path of an existing `path`: every symbolic link on the way resolved
// (on Windows junctions and mount points too: the final path of the handle that opening
// `path` gives), "." and ".." applied, no trailing separator. A folder that is picked,
// loaded from the settings or found by discovery is passed through this once, so the form
// that is shown and saved is the one the install's link check accepts (a home reached
// through a link, such as /home -> /var/home, is otherwise refused at install time). `path`
// comes back unchanged when it is empty or relative, or when it cannot be resolved
// (missing, a loop, no access).
std::filesystem::path resolveLinks(const std::filesystem::path& path);

}  // namespace translation
