#include "game/GameDiscovery.h"

#include <string_view>

#include "game/RegistryReader.h"
#include "game/SteamDiscovery.h"
#include "game/WinePrefix.h"
#include "game/WinePrefixSearch.h"
#include "translation/GameFolder.h"

namespace game {
namespace {

constexpr std::string_view kLauncherKey = "SOFTWARE\\dremix\\V2_WW_L_GA_QUILLA";
constexpr std::string_view kLauncherValue = "BaseDir";

}  // namespace

std::filesystem::path findLauncherGameDirectory(const std::filesystem::path& prefix) {
    for (const RegistryRoot root : {RegistryRoot::LocalMachine, RegistryRoot::CurrentUser}) {
        const std::string baseDir =
            readRegistryString(prefix, root, kLauncherKey, kLauncherValue, kKeyWow64_32Key);
        if (baseDir.empty()) {
            continue;
        }
        const std::filesystem::path host = hostPathForWindowsPath(prefix, baseDir);
        if (host.empty()) {
            continue;  // a path that cannot be mapped counts as empty
        }
        if (auto game = translation::resolveGameDirectory(host); !game.empty()) {
            return game;
        }
    }
    return {};
}

std::filesystem::path findLauncherGameDirectory() {
    for (const auto& prefix : candidateWinePrefixes(true)) {
        if (auto game = findLauncherGameDirectory(prefix.path); !game.empty()) {
            return game;
        }
    }
    return {};
}

std::vector<std::string> describeLauncherDiscovery(const std::filesystem::path& prefix) {
    if (prefix.empty()) {
        return {"no Wine prefix: WINEPREFIX is relative, or it is unset and HOME is unusable"};
    }
    std::vector<std::string> lines;
    for (const RegistryRoot root : {RegistryRoot::LocalMachine, RegistryRoot::CurrentUser}) {
        const bool machine = root == RegistryRoot::LocalMachine;
        std::string line = std::string(machine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER") +
                           "\\" + std::string(kLauncherKey) + " " + std::string(kLauncherValue) +
                           " in " + (prefix / (machine ? "system.reg" : "user.reg")).string() +
                           ": ";
        const std::string baseDir =
            readRegistryString(prefix, root, kLauncherKey, kLauncherValue, kKeyWow64_32Key);
        if (baseDir.empty()) {
            line += "no value (missing, empty, not a string, or the file is unreadable)";
        } else {
            const std::filesystem::path host = hostPathForWindowsPath(prefix, baseDir);
            line += "\"" + baseDir + "\" ";
            line += host.empty()
                        ? "maps to no folder of the prefix's drives"
                        : "is " + host.string() + ": " + translation::describeGameDirectory(host);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::string> describeGameDiscovery(GameEdition edition) {
    if (edition == GameEdition::Steam) {
        return describeSteamDiscovery();
    }
    return describeWinePrefixSearch(true, [](const WinePrefixCandidate& prefix) {
        std::vector<std::string> lines{std::string(winePrefixSourceName(prefix.source)) +
                                       " prefix " + prefix.path.string() + ":"};
        for (auto& line : describeLauncherDiscovery(prefix.path)) {
            lines.push_back("  " + std::move(line));
        }
        return lines;
    });
}

std::filesystem::path findGameDirectory(GameEdition edition) {
    if (edition == GameEdition::Steam) {
        return findSteamGameDirectory();
    }
    return findLauncherGameDirectory();
}

}  // namespace game
