#pragma once

// Finding the game in the user's Steam libraries.
//
// On Windows the Steam root is what Steam records in the registry:
// - location 1: the value SteamPath of HKEY_CURRENT_USER\Software\Valve\Steam (default
//   view);
// - location 2, read only when location 1 is missing or empty: the value InstallPath of
//   HKEY_LOCAL_MACHINE\SOFTWARE\Valve\Steam in the 32-bit view.
// Both string types are read, an expandable one expanded. The text is taken as it is: a
// root of location 1 that is relative or names no folder finds nothing, and location 2 is
// then not consulted.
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
//   folders). Links inside these are not resolved: their targets are sandbox paths;
// - location 3, read only when neither of the others yields a Steam: a Windows Steam in
//   one of the Wine prefixes of WinePrefixSearch.h (Steam's own Proton prefixes aside),
//   taken from the prefix's registry as on Windows: SteamPath of HKEY_CURRENT_USER
//   Software\Valve\Steam, else InstallPath of HKEY_LOCAL_MACHINE SOFTWARE\Valve\Steam in
//   the 32-bit view, mapped onto the prefix's drives.
//
// A root of location 1 or 2 that holds no library list (steamapps/libraryfolders.vdf or
// config/libraryfolders.vdf) is what an uninstalled Steam leaves behind: it is used only
// when no other root of location 1 or 2 holds a list and no Windows Steam is found.
//
// The library list is read line by line, not as a key-value document: a line counts when
// it holds two quoted strings, the first being "path" (lower case) or a number, and the
// second, valid UTF-8 and absolute, naming a library. Backslashes escape the next character.

#include <filesystem>
#include <string>
#include <vector>

namespace game {

#ifdef _WIN32
enum class SteamRootLocation {
    None = 0,
    CurrentUser = 1,   // location 1
    LocalMachine = 2,  // location 2
};

struct SteamRoot {
    std::filesystem::path path;  // empty when neither value holds text
    SteamRootLocation location = SteamRootLocation::None;
};

// The Steam root recorded in the registry, as described above.
SteamRoot findSteamRoot();
#else
enum class SteamRootLocation {
    None = 0,
    UserSteam = 1,      // location 1
    PackagedSteam = 2,  // location 2
    WineSteam = 3,      // location 3
};

enum class SteamPackaging {
    Native,
    Flatpak,
    Snap,
    Wine,  // a Windows Steam inside a Wine prefix
};

struct SteamRoot {
    std::filesystem::path path;  // empty when no Steam root was found
    SteamRootLocation location = SteamRootLocation::None;
    SteamPackaging packaging = SteamPackaging::Native;
    std::filesystem::path winePrefix;  // the prefix of a Windows Steam, else empty
};

// The Steam root of the user named by $HOME, as described above.
SteamRoot findSteamRoot();
#endif

// The libraries to search, in order: the root itself, then every library of
// <root>/steamapps/libraryfolders.vdf in file order (duplicates kept). When `steamRoot`
// is the Flatpak root, an entry naming the sandbox's view of its root
// ($HOME/.local/share/Steam) stands for the Flatpak root (Linux). Entries that are not
// absolute paths are passed over. Empty when `steamRoot` is empty or relative.
std::vector<std::filesystem::path> steamLibraryCandidates(const std::filesystem::path& steamRoot);

#ifndef _WIN32
// The libraries of `root` to search, in order: steamLibraryCandidates(root.path) for a
// Linux Steam; for a Windows Steam, the root and then every library of its list that maps
// onto a folder of the prefix's drives.
std::vector<std::filesystem::path> steamLibraries(const SteamRoot& root);
#endif

// The first library's <library>/steamapps/common/VESK2 that is an acceptable game folder,
// in lexically normal form; empty when there is none.
std::filesystem::path findSteamGameInLibraries(const std::filesystem::path& steamRoot);

// The first library of the Steam root's libraries that holds an acceptable game folder,
// as findSteamGameInLibraries (on Linux through steamLibraries(findSteamRoot())); empty
// when there is no root.
std::filesystem::path findSteamGameDirectory();

// What findSteamGameDirectory looks at, in order, one line per place with what it found
// there (for diagnostics; the search itself is not changed by it).
std::vector<std::string> describeSteamDiscovery();

}  // namespace game
