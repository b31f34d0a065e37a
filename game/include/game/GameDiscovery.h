#pragma once

// Finding the game of the publisher's launcher edition, and the one entry point that
// finds the game for either edition.

#include <filesystem>
#include <string>
#include <vector>

#include "game/GameEdition.h"

namespace game {

#ifdef _WIN32
// The launcher's record of the game folder: the value "BaseDir" of
// SOFTWARE\dremix\V2_WW_L_GA_QUILLA in the 32-bit view, first under HKEY_LOCAL_MACHINE,
// then under HKEY_CURRENT_USER; the first value that is an acceptable game folder is
// returned in lexically normal form. Empty when neither is.
std::filesystem::path findLauncherGameDirectory();
#else
// The launcher's record of the game folder in the Wine prefix at `prefix`: the value
// "BaseDir" of SOFTWARE\dremix\V2_WW_L_GA_QUILLA in the 32-bit view, first under
// HKEY_LOCAL_MACHINE, then under HKEY_CURRENT_USER. The Windows path is mapped onto the
// prefix's drives; the first value that maps to an acceptable game folder is returned in
// lexically normal form. Empty when neither does.
std::filesystem::path findLauncherGameDirectory(const std::filesystem::path& prefix);

// The same for each prefix of candidateWinePrefixes (WinePrefixSearch.h), in that order:
// the first prefix with a usable value wins.
std::filesystem::path findLauncherGameDirectory();
#endif

// findSteamGameDirectory() for GameEdition::Steam, findLauncherGameDirectory() for any
// other value. Nothing is stored.
std::filesystem::path findGameDirectory(GameEdition edition);

// What findGameDirectory(edition) looks at, in order, one line per place with what it
// found there: for diagnostics, when nothing matched. The search itself is not changed.
std::vector<std::string> describeGameDiscovery(GameEdition edition);

#ifndef _WIN32
// The same for the launcher's registry values in the prefix at `prefix`.
std::vector<std::string> describeLauncherDiscovery(const std::filesystem::path& prefix);
#endif

}  // namespace game
