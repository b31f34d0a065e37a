#pragma once

// The acceptance rule for a game folder and the two path helpers it is made of. All three
// are pure or read-only, callable from any thread, and never throw for file-system errors.

#include <filesystem>
#include <string>
#include <string_view>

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

// The file a game folder holds at its top, matched without regard to the case of ASCII
// letters ("Vesk2.exe" counts, "VESK2.exe.bak" does not).
inline constexpr std::string_view kGameExecutableName = "VESK2.exe";

// True when `folder` (links followed) is a folder that holds a regular file (links
// followed) named kGameExecutableName directly inside it. Every error is false.
bool holdsGameExecutable(const std::filesystem::path& folder);

// The one acceptance rule for a game folder. Returns the lexically normal form of `path`
// when it is absolute and is a folder (links followed) that holds the game's executable at
// its top (holdsGameExecutable). Returns an empty path when the folder is not accepted,
// including when any of this cannot be determined (a folder that cannot be listed).
std::filesystem::path normalizeGameDirectory(const std::filesystem::path& path);

// The game folder that a folder picked by the player, saved in the settings or named by
// discovery stands for, in the form normalizeGameDirectory gives:
//   - `path` itself when it is accepted;
//   - else the nearest accepted folder above it (the inner "Vesk2" folder or
//     "Vesk2/Binaries/Win64" was picked);
//   - else the one accepted folder directly inside it, when there is exactly one (the
//     folder that holds the game folder, such as Steam's "common", was picked).
// Empty when none of these is accepted. The window and discovery both take folders only
// through this.
std::filesystem::path resolveGameDirectory(const std::filesystem::path& path);

// Why normalizeGameDirectory takes or refuses `path`, as a phrase for diagnostics:
// "accepted", "not absolute", "does not exist", "holds no VESK2.exe", ... Never touches
// anything.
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
