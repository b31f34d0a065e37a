#pragma once

// The Wine prefixes in which a Windows program of this user may be installed, in the
// order in which they are searched:
//
//  1. $WINEPREFIX (when set and absolute), then ~/.wine.
//  2. Lutris: every folder directly under its games folder, which Lutris records as
//     "game_path" in the "system" section of system.yml (looked for in
//     $XDG_CONFIG_HOME/lutris, the local data folder's lutris, and the same two places of
//     the Flatpak net.lutris.Lutris under ~/.var/app); ~/Games when none records one.
//     Lutris makes each Wine game's folder its prefix.
//  3. Bottles: every bottle under <local data folder>/bottles/bottles, then under the
//     Flatpak's ~/.var/app/com.usebottles.bottles/data/bottles/bottles.
//  4. Heroic: every prefix under its prefixes folder, which Heroic records as
//     "defaultSettings"/"defaultWinePrefix" in config.json ($XDG_CONFIG_HOME/heroic, then the
//     Flatpak's ~/.var/app/com.heroicgameslauncher.hgl/config/heroic);
//     ~/Games/Heroic/Prefixes when neither records one. A Proton prefix there keeps its
//     registry in a "pfx" sub-folder.
//  5. Steam's Proton prefixes, where a Windows program was added to Steam as a non-Steam
//     game: <library>/steamapps/compatdata/<id>/pfx for every library of the Steam root
//     (see SteamDiscovery.h), in library order.
//
// A folder counts as a prefix when it holds system.reg or user.reg. Inside a folder, entries
// are taken in name order. A path met twice is searched once, at its first place.
//
// The managers' files are read defensively: only regular files of at most 1 MiB, a path
// from them only when it is absolute, and a broken file counts as missing. Folders named in
// the managers' files and the native data folders are resolved once to their real path, so
// a prefix found there has no link in its path; folders under ~/.var/app are not, since
// links there point at paths inside the sandbox.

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
    Proton,
};

struct WinePrefixCandidate {
    std::filesystem::path path;
    WinePrefixSource source = WinePrefixSource::DefaultPrefix;
    std::size_t notesBefore = 0;  // how many of the notes come before this prefix
};

// The prefixes to search, in the order above. With `withProton` false, Steam's Proton
// prefixes are left out (they are only needed, and only reachable, with a Steam root).
// `notes`, when given, receives one line per manager's file or folder looked at, with
// what was found there, in order.
std::vector<WinePrefixCandidate> candidateWinePrefixes(bool withProton,
                                                       std::vector<std::string>* notes = nullptr);

// The notes of candidateWinePrefixes and, at each prefix's place among them, the lines
// `describePrefix` gives for it: every place the search looks at, in order.
std::vector<std::string> describeWinePrefixSearch(
    bool withProton,
    const std::function<std::vector<std::string>(const WinePrefixCandidate&)>& describePrefix);

// A short name for where a prefix came from ("Lutris", "Bottles (Flatpak)", ...).
const char* winePrefixSourceName(WinePrefixSource source);

}  // namespace game
