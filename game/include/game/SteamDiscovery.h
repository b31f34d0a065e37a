#pragma once

// Finding the game in the user's Steam libraries.
//
// Steam on Linux records no install path anywhere, so the Steam root is taken from what
// it leaves in the home folder, in two locations:
// - location 1, the user's own Steam: the real path behind ~/.steam/steam, else
//   ~/.steam/root, else ~/.local/share/Steam, else ~/.steam/debian-installation; the first
//   that is a folder holding "steamapps". Links are resolved here, once, so the game
//   folder found has no link in its path;
// - location 2, read only when location 1 yields nothing: the Flatpak root
//   (~/.var/app/com.valvesoftware.Steam/.local/share/Steam), then the Snap root
//   (~/snap/steam/common/.local/share/Steam, or under ~/.snap/data with hidden snap
//   folders). Links inside these are not resolved: their targets are sandbox paths.
//
// The library list is read line by line, not as a key-value document: a line counts when
// it holds two quoted strings, the first being "path" (lower case) or a number, and the
// second, valid UTF-8 and absolute, naming a library. Backslashes escape the next character.

#include <filesystem>
#include <string>
#include <vector>

namespace game {

enum class SteamRootLocation {
    None = 0,
    UserSteam = 1,      // location 1
    PackagedSteam = 2,  // location 2
};

enum class SteamPackaging {
    Native,
    Flatpak,
    Snap,
};

struct SteamRoot {
    std::filesystem::path path;  // empty when no Steam root was found
    SteamRootLocation location = SteamRootLocation::None;
    SteamPackaging packaging = SteamPackaging::Native;
};

// The Steam root of the user named by $HOME, as described above.
SteamRoot findSteamRoot();

// The libraries to search, in order: the root itself, then every library of
// <root>/steamapps/libraryfolders.vdf in file order (duplicates kept). When `steamRoot`
// is the Flatpak root, an entry naming the sandbox's view of its root
// ($HOME/.local/share/Steam) stands for the Flatpak root. Empty when `steamRoot` is empty
// or relative.
std::vector<std::filesystem::path> steamLibraryCandidates(const std::filesystem::path& steamRoot);

// The first library's <library>/steamapps/common/VESK2 that is an acceptable game folder,
// in lexically normal form; empty when there is none.
std::filesystem::path findSteamGameInLibraries(const std::filesystem::path& steamRoot);

// findSteamGameInLibraries for the root of findSteamRoot(); empty when there is no root.
std::filesystem::path findSteamGameDirectory();

// What findSteamGameDirectory looks at, in order, one line per place with what it found
// there (for diagnostics; the search itself is not changed by it).
std::vector<std::string> describeSteamDiscovery();

}  // namespace game
