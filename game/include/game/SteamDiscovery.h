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
// Steam on Linux records no install path anywhere, so the Steam roots are taken from what
// it leaves in the home folder, in three locations:
// - location 1, the user's own Steam: the real path behind ~/.steam/steam, ~/.steam/root,
//   ~/.local/share/Steam and ~/.steam/debian-installation, each that is a folder holding
//   "steamapps" (most are links to one and the same folder, taken once). Links are resolved
//   here, once, so the game folder found has no link in its path;
// - location 2: the Flatpak root (~/.var/app/com.valvesoftware.Steam/.local/share/Steam),
//   then the Snap root (~/snap/steam/common/.local/share/Steam, or under ~/.snap/data with
//   hidden snap folders). Links inside these are not resolved: their targets are sandbox
//   paths;
// - location 3: a Windows Steam in any of the Wine prefixes of WinePrefixSearch.h (Steam's
//   own Proton prefixes aside), taken from the prefix's registry as on Windows: SteamPath
//   of HKEY_CURRENT_USER Software\Valve\Steam, else InstallPath of HKEY_LOCAL_MACHINE
//   SOFTWARE\Valve\Steam in the 32-bit view, mapped onto the prefix's drives.
//
// Every root found is searched, in this order: the roots of locations 1 and 2 that hold a
// library list (steamapps/libraryfolders.vdf or config/libraryfolders.vdf), then the
// Windows Steams, then the roots without a list (what an uninstalled Steam leaves behind,
// whose own library may still hold games). The first root whose libraries hold the game is
// the one in use. An uninstalled native Steam may leave its list behind next to a working
// Flatpak Steam; both are searched.
//
// The library list is read line by line, not as a key-value document: a line counts when
// it holds two quoted strings, the first being "path" (lower case) or a number, and the
// second, absolute and without NUL, naming a library. Backslashes escape the next
// character. On Linux a library path is taken as bytes, so a folder whose name is not
// UTF-8 is found like any other; on Windows such a line names no folder and is passed over.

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

// Every Steam root of locations 1 and 2 of the user named by $HOME, in search order (those
// holding a library list first); no Windows Steam.
std::vector<SteamRoot> findLinuxSteamRoots();

// Every Steam root, in search order, Windows Steams in Wine prefixes included.
std::vector<SteamRoot> findSteamRoots();

// The Steam root in use: the first of findSteamRoots() whose libraries hold an acceptable
// game folder; when none does, the first root found. Empty when there is none.
SteamRoot findSteamRoot();
#endif

// Whether `folder` looks like a Steam root or library: it holds a "steamapps" folder
// (very old ones spell it "SteamApps").
bool holdsSteamApps(const std::filesystem::path& folder);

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
// as findSteamGameInLibraries (on Linux through steamLibraries() of every root of
// findSteamRoots(), in order); empty when there is none.
std::filesystem::path findSteamGameDirectory();

// What findSteamGameDirectory looks at, in order, one line per place with what it found
// there (for diagnostics; the search itself is not changed by it).
std::vector<std::string> describeSteamDiscovery();

}  // namespace game
