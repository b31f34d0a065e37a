#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "Commands.h"
#include "ProbeText.h"
#include "game/GameDiscovery.h"
#include "game/SettingsStore.h"
#include "game/SteamDiscovery.h"
#ifndef _WIN32
#include "game/WinePrefixSearch.h"
#endif

namespace probe {
namespace {

int settingsPath(const std::vector<std::string>& args) {
    if (!args.empty()) {
        std::fprintf(stderr, "settings-path: no arguments expected\n");
        return kExitUsage;
    }
    const auto path = game::settingsFilePath();
    if (path.empty()) {
#ifdef _WIN32
        std::fprintf(stderr,
                     "no per-user data folder: the local application-data folder "
                     "(FOLDERID_LocalAppData) cannot be obtained\n");
#else
        std::fprintf(stderr, "no per-user data folder: neither XDG_DATA_HOME nor HOME is usable\n");
#endif
        return kExitNo;
    }
    std::printf("%s\n", shown(path).c_str());
    return kExitOk;
}

#ifdef _WIN32

const char* locationName(game::SteamRootLocation location) {
    switch (location) {
        case game::SteamRootLocation::CurrentUser:
            return "SteamPath of HKEY_CURRENT_USER\\Software\\Valve\\Steam";
        case game::SteamRootLocation::LocalMachine:
            return "InstallPath of HKEY_LOCAL_MACHINE\\SOFTWARE\\Valve\\Steam, 32-bit view";
        case game::SteamRootLocation::None:
            break;
    }
    return "?";
}

int steamRoot(const std::vector<std::string>& args) {
    if (!args.empty()) {
        std::fprintf(stderr, "steam-root: no arguments expected\n");
        return kExitUsage;
    }
    const auto root = game::findSteamRoot();
    if (root.path.empty()) {
        std::fprintf(stderr, "no Steam root found: neither registry value holds text\n");
        return kExitNo;
    }
    std::printf("%s\tlocation %d (%s)\n", shown(root.path).c_str(), static_cast<int>(root.location),
                locationName(root.location));
    return kExitOk;
}

#else

const char* packagingName(game::SteamPackaging packaging) {
    switch (packaging) {
        case game::SteamPackaging::Native:
            return "native";
        case game::SteamPackaging::Flatpak:
            return "Flatpak";
        case game::SteamPackaging::Snap:
            return "Snap";
        case game::SteamPackaging::Wine:
            return "Windows";
    }
    return "?";
}

int steamRoot(const std::vector<std::string>& args) {
    if (!args.empty()) {
        std::fprintf(stderr, "steam-root: no arguments expected\n");
        return kExitUsage;
    }
    const auto root = game::findSteamRoot();
    if (root.path.empty()) {
        std::fprintf(stderr, "no Steam root found\n");
        return kExitNo;
    }
    std::printf("%s\tlocation %d (%s Steam)", shown(root.path).c_str(),
                static_cast<int>(root.location), packagingName(root.packaging));
    if (!root.winePrefix.empty()) {
        std::printf(" in the Wine prefix %s", shown(root.winePrefix).c_str());
    }
    std::printf("\n");
    return kExitOk;
}

// What a listed prefix is: only $WINEPREFIX and ~/.wine are listed without being looked at.
std::string prefixState(const std::filesystem::path& prefix) {
    std::error_code error;
    if (!std::filesystem::is_directory(prefix, error)) {
        return ": does not exist";
    }
    return game::isWinePrefix(prefix) ? "" : ": no Wine prefix (no system.reg or user.reg)";
}

int winePrefixes(const std::vector<std::string>& args) {
    if (!args.empty()) {
        std::fprintf(stderr, "wine-prefixes: no arguments expected\n");
        return kExitUsage;
    }
    bool any = false;
    const auto lines =
        game::describeWinePrefixSearch(true, [&any](const game::WinePrefixCandidate& prefix) {
            const std::string state = prefixState(prefix.path);
            any = any || state.empty();
            std::string line =
                "prefix " + shown(prefix.path) + " (" + game::winePrefixSourceName(prefix.source);
            if (!prefix.origin.empty()) {
                line += ", from " + shown(prefix.origin);
            }
            return std::vector<std::string>{line + ")" + state};
        });
    for (const auto& line : lines) {
        std::printf("%s\n", line.c_str());
    }
    return any ? kExitOk : kExitNo;
}

#endif

int libraries(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "libraries: expected one argument, the Steam root\n");
        return kExitUsage;
    }
    const std::filesystem::path root = pathArgument(args[0]);
    const auto candidates = game::steamLibraryCandidates(root);
    if (candidates.empty()) {
        std::fprintf(stderr, "not an absolute Steam root: %s\n", args[0].c_str());
        return kExitNo;
    }
    if (!game::holdsSteamApps(root)) {
        std::fprintf(stderr, "not a Steam root: %s holds no steamapps folder\n", args[0].c_str());
        return kExitNo;
    }
    for (const auto& library : candidates) {
        std::printf("%s\n", shown(library).c_str());
    }
    return kExitOk;
}

int findGame(const std::vector<std::string>& args) {
    if (args.size() != 1 || (args[0] != "steam" && args[0] != "quilla")) {
        std::fprintf(stderr, "find-game: expected 'steam' or 'quilla'\n");
        return kExitUsage;
    }
    const auto edition = args[0] == "steam" ? game::GameEdition::Steam : game::GameEdition::Quilla;
    const auto folder = game::findGameDirectory(edition);
    if (folder.empty()) {
        std::fprintf(stderr, "game not found for %s; looked at:\n", args[0].c_str());
        for (const auto& line : game::describeGameDiscovery(edition)) {
            std::fprintf(stderr, "  %s\n", line.c_str());
        }
        return kExitNo;
    }
    std::printf("%s\n", shown(folder).c_str());
    return kExitOk;
}

}  // namespace

std::vector<Command> gameCommands() {
    return {
        {"settings-path", "", "the per-user settings file's path", settingsPath},
        {"steam-root", "", "the Steam root in use and where it was found", steamRoot},
#ifndef _WIN32
        {"wine-prefixes", "",
         "the Wine prefixes searched for the launcher's game, and where they came from, in order",
         winePrefixes},
#endif
        {"libraries", "ROOT", "the Steam libraries searched for ROOT, in order", libraries},
        {"find-game", "steam|quilla", "the game folder discovery finds for an edition", findGame},
    };
}

}  // namespace probe
