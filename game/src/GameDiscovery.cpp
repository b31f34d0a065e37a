#include "game/GameDiscovery.h"

#include <string_view>

#include "game/RegistryReader.h"
#include "game/SteamDiscovery.h"
#include "game/WinePrefix.h"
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
        if (auto game = translation::normalizeGameDirectory(host); !game.empty()) {
            return game;
        }
    }
    return {};
}

std::filesystem::path findLauncherGameDirectory() {
    return findLauncherGameDirectory(winePrefix());
}

std::filesystem::path findGameDirectory(GameEdition edition) {
    if (edition == GameEdition::Steam) {
        return findSteamGameDirectory();
    }
    return findLauncherGameDirectory();
}

}  // namespace game
