// Finding the game on Windows: Steam's root and the launcher's game folder from the
// registry, Steam's libraries from its library list.

#include <string>
#include <string_view>

#include "SteamLibraryList.h"
#include "game/GameDiscovery.h"
#include "game/SteamDiscovery.h"
#include "game/WindowsRegistry.h"
#include "platform/PathText.h"
#include "translation/GameFolder.h"

namespace game {
namespace {

struct RegistryPlace {
    RegistryRoot root;
    std::wstring_view subKey;
    std::wstring_view value;
    std::uint32_t access;
};

constexpr RegistryPlace kUserSteam{RegistryRoot::CurrentUser, L"Software\\Valve\\Steam",
                                   L"SteamPath", 0};
constexpr RegistryPlace kMachineSteam{RegistryRoot::LocalMachine, L"SOFTWARE\\Valve\\Steam",
                                      L"InstallPath", kKeyWow64_32Key};
// The launcher's value, machine first.
constexpr RegistryPlace kLauncherPlaces[] = {
    {RegistryRoot::LocalMachine, L"SOFTWARE\\dremix\\V2_WW_L_GA_QUILLA", L"BaseDir",
     kKeyWow64_32Key},
    {RegistryRoot::CurrentUser, L"SOFTWARE\\dremix\\V2_WW_L_GA_QUILLA", L"BaseDir",
     kKeyWow64_32Key},
};

std::wstring read(const RegistryPlace& place) {
    return readRegistryString(place.root, place.subKey, place.value, place.access);
}

// "HKEY_LOCAL_MACHINE\SOFTWARE\Valve\Steam InstallPath (32-bit view)", for diagnostics.
std::string describePlace(const RegistryPlace& place) {
    std::string text =
        place.root == RegistryRoot::LocalMachine ? "HKEY_LOCAL_MACHINE\\" : "HKEY_CURRENT_USER\\";
    text += platform::displayPath(std::wstring(place.subKey)) + " " +
            platform::displayPath(std::wstring(place.value));
    if ((place.access & kKeyWow64_32Key) != 0) {
        text += " (32-bit view)";
    }
    return text;
}

std::string describeValue(const std::wstring& value) {
    return value.empty() ? "no string value" : "\"" + platform::displayPath(value) + "\"";
}

}  // namespace

SteamRoot findSteamRoot() {
    if (std::wstring root = read(kUserSteam); !root.empty()) {
        return {std::filesystem::path(std::move(root)), SteamRootLocation::CurrentUser};
    }
    if (std::wstring root = read(kMachineSteam); !root.empty()) {
        return {std::filesystem::path(std::move(root)), SteamRootLocation::LocalMachine};
    }
    return {};
}

std::vector<std::filesystem::path> steamLibraryCandidates(const std::filesystem::path& steamRoot) {
    if (steamRoot.empty() || !translation::isAbsolutePath(steamRoot)) {
        return {};
    }
    std::vector<std::filesystem::path> candidates{steamRoot};
    readLibraryList(steamRoot, [&](const std::string& text) {
        if (auto library = platform::pathFromUtf8(text); translation::isAbsolutePath(library)) {
            candidates.push_back(std::move(library));
        }
    });
    return candidates;
}

std::filesystem::path findSteamGameInLibraries(const std::filesystem::path& steamRoot) {
    return firstGameIn(steamLibraryCandidates(steamRoot));
}

std::filesystem::path findSteamGameDirectory() {
    return findSteamGameInLibraries(findSteamRoot().path);
}

std::vector<std::string> describeSteamDiscovery() {
    std::vector<std::string> lines;
    const std::wstring user = read(kUserSteam);
    lines.push_back(describePlace(kUserSteam) + ": " + describeValue(user));
    if (user.empty()) {
        lines.push_back(describePlace(kMachineSteam) + ": " + describeValue(read(kMachineSteam)));
    }
    const SteamRoot root = findSteamRoot();
    if (root.path.empty()) {
        return lines;
    }
    if (!translation::isAbsolutePath(root.path)) {
        lines.push_back("Steam root " + platform::displayPath(root.path) + ": not absolute");
        return lines;
    }
    describeLibraries(root.path, steamLibraryCandidates(root.path), "", lines);
    return lines;
}

std::filesystem::path findLauncherGameDirectory() {
    for (const RegistryPlace& place : kLauncherPlaces) {
        const std::filesystem::path baseDir(read(place));
        if (auto game = translation::resolveGameDirectory(baseDir); !game.empty()) {
            return game;
        }
    }
    return {};
}

std::vector<std::string> describeGameDiscovery(GameEdition edition) {
    if (edition == GameEdition::Steam) {
        return describeSteamDiscovery();
    }
    std::vector<std::string> lines;
    for (const RegistryPlace& place : kLauncherPlaces) {
        const std::wstring value = read(place);
        std::string line = describePlace(place) + ": " + describeValue(value);
        if (!value.empty()) {
            line += " " + translation::describeGameDirectory(value);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::filesystem::path findGameDirectory(GameEdition edition) {
    if (edition == GameEdition::Steam) {
        return findSteamGameDirectory();
    }
    return findLauncherGameDirectory();
}

}  // namespace game
