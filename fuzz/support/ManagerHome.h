#pragma once

// A home folder inside the scratch folder, for fuzz programs whose input is a game
// manager's settings file: HOME, XDG_CONFIG_HOME and XDG_DATA_HOME point into it and
// WINEPREFIX is unset, from the first call on, so the Wine prefix search reads the files
// the program writes there. The home holds two prefixes a record can name through "~":
// ~/wine/vesk2 (a prefix itself) and ~/wine/proton (one in its "pfx").

#include <stdlib.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "Check.h"
#include "ScratchFolder.h"
#include "game/WinePrefixSearch.h"

namespace fuzz {

// The home's path relative to the scratch folder: scratch().write(kHome / ...).
inline const std::filesystem::path kHome = "home";

inline void useManagerHome() {
    static const bool done = [] {
        const std::filesystem::path home = scratch().path() / kHome;
        scratch().write(kHome / "wine" / "vesk2" / "system.reg", "WINE REGISTRY Version 2\n");
        scratch().write(kHome / "wine" / "proton" / "pfx" / "user.reg",
                        "WINE REGISTRY Version 2\n");
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / ".local" / "share").c_str(), 1);
        ::unsetenv("WINEPREFIX");
        return true;
    }();
    (void)done;
}

// Runs the prefix search over the home. Oracle: every prefix is absolute and listed once,
// and each one the managers gave is a Wine prefix (only ~/.wine is listed unseen).
inline void searchManagerHome() {
    useManagerHome();
    std::vector<std::string> notes;
    const auto prefixes = game::candidateWinePrefixes(false, &notes);
    std::set<std::filesystem::path> seen;
    for (const auto& prefix : prefixes) {
        FUZZ_CHECK(prefix.path.is_absolute());
        FUZZ_CHECK(seen.insert(prefix.path).second);
        FUZZ_CHECK(prefix.notesBefore <= notes.size());
        FUZZ_CHECK(prefix.source == game::WinePrefixSource::DefaultPrefix ||
                   game::isWinePrefix(prefix.path));
    }
}

}  // namespace fuzz
