#pragma once

// The Wine prefixes in which a Windows program of this user may be installed, in the
// order in which they are searched. The game managers are read from their own records
// first, then from the folders where they put prefixes by default:
//
//  1. $WINEPREFIX (when set and absolute), then ~/.wine.
//  2. Lutris. Its settings folder is $XDG_CONFIG_HOME/lutris while that exists, else
//     <local data folder>/lutris; the Flatpak net.lutris.Lutris keeps the same pair under
//     ~/.var/app/net.lutris.Lutris (config/, data/). In each: the prefix every game record
//     games/*.yml names ("game: prefix:", or the folder above its "game: exe:" that is a
//     prefix); then every game folder in the games folders: "system: game_path:" of
//     system.yml and of runners/wine.yml, and always ~/Games.
//  3. Bottles, native (<local data folder>/bottles) then Flatpak
//     (~/.var/app/com.usebottles.bottles/data/bottles): every bottle in its bottles folder,
//     which "custom_bottles_path" of data.yml replaces when it names a folder. A bottle
//     made at a place of its own leaves only <name>/placeholder.yml there, whose "Path"
//     names it.
//  4. Heroic, native ($XDG_CONFIG_HOME/heroic) then Flatpak
//     (~/.var/app/com.heroicgameslauncher.hgl/config/heroic): the "winePrefix" of every
//     game record GamesConfig/<app>.json, the shared "winePrefix" of config.json, then
//     every prefix in the folders new prefixes go to ("defaultWinePrefixDir", then the
//     older "defaultWinePrefix", of config.json's "defaultSettings"), and always
//     ~/Games/Heroic/Prefixes.
//  5. umu: every prefix in ~/Games/umu (one per game id; its "pfx" links to itself).
//  6. Faugus Launcher: every prefix in ~/Faugus.
//  7. PlayOnLinux: every prefix in ~/.PlayOnLinux/wineprefix.
//  8. Steam's Proton prefixes, where a Windows program was added to Steam as a non-Steam
//     game: <library>/steamapps/compatdata/<id>/pfx for every library of every Linux Steam
//     root (see SteamDiscovery.h), in root and library order.
//
// A folder counts as a prefix when it holds system.reg or user.reg; a folder named as a
// prefix (or found in a folder of prefixes) that is none may hold one in its "pfx" or
// "prefix" sub-folder, as Proton and some Lutris installers make them. Inside a folder,
// entries are taken in name order, links followed. Every prefix is used under its real
// path, and a prefix met twice is searched once, at its first place.
//
// The managers' files are read defensively: only regular files of at most 64 KiB, parsed
// by the YAML and JSON libraries (ManagerRecords.h); a path from them only when it is
// absolute ("~" standing for the home folder), and a broken file counts as missing.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace game {

enum class WinePrefixSource {
    Environment,    // $WINEPREFIX
    DefaultPrefix,  // ~/.wine
    Lutris,
    Bottles,
    BottlesFlatpak,
    Heroic,
    Umu,
    Faugus,
    PlayOnLinux,
    Proton,
};

struct WinePrefixCandidate {
    std::filesystem::path path;
    WinePrefixSource source = WinePrefixSource::DefaultPrefix;
    std::filesystem::path origin;  // the manager's file or folder that named it, if any
    std::size_t notesBefore = 0;   // how many of the notes come before this prefix
};

// The prefixes to search, in the order above. With `withProton` false, Steam's Proton
// prefixes are left out (they are only needed, and only reachable, with a Steam root).
// `notes`, when given, receives one line per manager's file or folder looked at, with what
// it gave or why it gave nothing, in order (a record that names a prefix gets none: the
// prefix's `origin` names it).
std::vector<WinePrefixCandidate> candidateWinePrefixes(bool withProton,
                                                       std::vector<std::string>* notes = nullptr);

// The notes of candidateWinePrefixes and, at each prefix's place among them, the lines
// `describePrefix` gives for it: every place the search looks at, in order.
std::vector<std::string> describeWinePrefixSearch(
    bool withProton,
    const std::function<std::vector<std::string>(const WinePrefixCandidate&)>& describePrefix);

// A short name for where a prefix came from ("Lutris", "Bottles (Flatpak)", ...).
const char* winePrefixSourceName(WinePrefixSource source);

// Whether `folder` is a Wine prefix: it holds system.reg or user.reg.
bool isWinePrefix(const std::filesystem::path& folder);

}  // namespace game
