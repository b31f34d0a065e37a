#include "game/SteamDiscovery.h"

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "FileQueries.h"
#include "SteamLibraryList.h"
#include "game/RegistryReader.h"
#include "game/WinePrefix.h"
#include "game/WinePrefixSearch.h"
#include "platform/RegularFileReader.h"
#include "platform/TextCodec.h"
#include "platform/UserFolders.h"
#include "translation/GameFolder.h"

namespace game {
namespace {

const std::filesystem::path kFlatpakRoot = ".var/app/com.valvesoftware.Steam/.local/share/Steam";
const std::filesystem::path kSnapRoot = "snap/steam/common/.local/share/Steam";
const std::filesystem::path kHiddenSnapRoot = ".snap/data/steam/common/.local/share/Steam";
const std::filesystem::path kNativeRoot = ".local/share/Steam";

bool holdsSteamApps(const std::filesystem::path& root) {
    return isDirectory(root / "steamapps");
}

// Whether Steam's library list is there; a root without it is a leftover.
bool holdsLibraryList(const std::filesystem::path& root) {
    return isRegularFile(appsFolder(root) / "libraryfolders.vdf") ||
           isRegularFile(root / "config" / "libraryfolders.vdf");
}

// The root of a Windows Steam installed in `prefix`, or empty.
std::filesystem::path wineSteamRoot(const std::filesystem::path& prefix) {
    std::string windowsRoot = readRegistryString(prefix, RegistryRoot::CurrentUser,
                                                 "Software\\Valve\\Steam", "SteamPath", 0);
    if (windowsRoot.empty()) {
        windowsRoot = readRegistryString(prefix, RegistryRoot::LocalMachine,
                                         "SOFTWARE\\Valve\\Steam", "InstallPath", kKeyWow64_32Key);
    }
    if (windowsRoot.empty()) {
        return {};
    }
    auto root = hostPathForWindowsPath(prefix, windowsRoot);
    if (root.empty() || !holdsSteamApps(root)) {
        return {};
    }
    return translation::resolveLinks(root);
}

// Compares two folder paths by their lexically normal form, ignoring a trailing "/".
bool sameFolder(const std::filesystem::path& a, const std::filesystem::path& b) {
    auto strip = [](const std::filesystem::path& path) {
        std::string text = translation::lexicallyNormal(path).string();
        while (text.size() > 1 && text.back() == '/') {
            text.pop_back();
        }
        return text;
    };
    return strip(a) == strip(b);
}

std::optional<std::filesystem::path> flatpakRoot() {
    const std::filesystem::path home = platform::homeFolder();
    if (home.empty()) {
        return std::nullopt;
    }
    const auto realHome = realPath(home);
    return (realHome ? *realHome : home) / kFlatpakRoot;
}

// Inside the Flatpak sandbox $HOME is the host's home path, so the sandbox records its
// own root as $HOME/.local/share/Steam, which is the native root's place on the host.
bool namesSandboxRoot(const std::filesystem::path& library) {
    const std::filesystem::path home = platform::homeFolder();
    if (home.empty()) {
        return false;
    }
    if (sameFolder(library, home / kNativeRoot)) {
        return true;
    }
    const auto realHome = realPath(home);
    return realHome && sameFolder(library, *realHome / kNativeRoot);
}

}  // namespace

SteamRoot findSteamRoot() {
    const std::filesystem::path home = platform::homeFolder();
    if (home.empty()) {
        return {};
    }
    // Every root of locations 1 and 2 in order; the first holding a library list wins,
    // leftovers only count when no Steam at all is found otherwise.
    std::vector<SteamRoot> roots;
    for (const char* place :
         {".steam/steam", ".steam/root", ".local/share/Steam", ".steam/debian-installation"}) {
        if (auto root = realPath(home / place); root && holdsSteamApps(*root)) {
            roots.push_back({*root, SteamRootLocation::UserSteam, SteamPackaging::Native, {}});
        }
    }
    if (const auto realHome = realPath(home)) {
        if (auto root = *realHome / kFlatpakRoot; holdsSteamApps(root)) {
            roots.push_back({root, SteamRootLocation::PackagedSteam, SteamPackaging::Flatpak, {}});
        }
        for (const auto& place : {kSnapRoot, kHiddenSnapRoot}) {
            if (auto root = *realHome / place; holdsSteamApps(root)) {
                roots.push_back({root, SteamRootLocation::PackagedSteam, SteamPackaging::Snap, {}});
            }
        }
    }
    for (const auto& root : roots) {
        if (holdsLibraryList(root.path)) {
            return root;
        }
    }
    for (const auto& prefix : candidateWinePrefixes(false)) {
        if (auto root = wineSteamRoot(prefix.path); !root.empty()) {
            return {root, SteamRootLocation::WineSteam, SteamPackaging::Wine, prefix.path};
        }
    }
    if (!roots.empty()) {
        return roots.front();
    }
    return {};
}

std::vector<std::filesystem::path> steamLibraryCandidates(const std::filesystem::path& steamRoot) {
    if (steamRoot.empty() || !translation::isAbsolutePath(steamRoot)) {
        return {};
    }
    std::vector<std::filesystem::path> candidates{steamRoot};
    const auto flatpak = flatpakRoot();
    const bool isFlatpakRoot = flatpak && sameFolder(steamRoot, *flatpak);

    readLibraryList(steamRoot, [&](std::string text) {
        std::filesystem::path library(std::move(text));
        if (!translation::isAbsolutePath(library)) {
            return;
        }
        if (isFlatpakRoot && namesSandboxRoot(library)) {
            library = steamRoot;
        }
        candidates.push_back(std::move(library));
    });
    return candidates;
}

std::vector<std::filesystem::path> steamLibraries(const SteamRoot& root) {
    if (root.packaging != SteamPackaging::Wine) {
        return steamLibraryCandidates(root.path);
    }
    if (root.path.empty() || !translation::isAbsolutePath(root.path)) {
        return {};
    }
    std::vector<std::filesystem::path> libraries{root.path};
    readLibraryList(root.path, [&](const std::string& text) {
        if (auto library = hostPathForWindowsPath(root.winePrefix, text); !library.empty()) {
            libraries.push_back(std::move(library));
        }
    });
    return libraries;
}

std::filesystem::path findSteamGameInLibraries(const std::filesystem::path& steamRoot) {
    return firstGameIn(steamLibraryCandidates(steamRoot));
}

std::vector<std::string> describeSteamDiscovery() {
    std::vector<std::string> lines;
    const std::filesystem::path home = platform::homeFolder();
    if (home.empty()) {
        lines.push_back("no home folder: HOME is not set or not absolute");
        return lines;
    }
    const SteamRoot root = findSteamRoot();
    if (root.path.empty()) {
        lines.push_back(
            "no Steam root: none of ~/.steam/steam, ~/.steam/root, "
            "~/.local/share/Steam, ~/.steam/debian-installation, the Flatpak or the "
            "Snap root under " +
            home.string() + " is a folder holding steamapps");
        for (auto& line : describeWinePrefixSearch(false, [](const WinePrefixCandidate& prefix) {
                 return std::vector<std::string>{
                     std::string("no Windows Steam (SteamPath or InstallPath naming a folder "
                                 "with steamapps) in the ") +
                     winePrefixSourceName(prefix.source) + " prefix " + prefix.path.string()};
             })) {
            lines.push_back(std::move(line));
        }
        return lines;
    }
    std::string rootLine = "Steam root " + root.path.string();
    if (root.packaging == SteamPackaging::Wine) {
        rootLine += " (Windows Steam in the Wine prefix " + root.winePrefix.string() + ")";
    } else if (!holdsLibraryList(root.path)) {
        rootLine += " (no library list: leftovers, and no other Steam was found)";
    }
    lines.push_back(std::move(rootLine));
    const std::filesystem::path list = appsFolder(root.path) / "libraryfolders.vdf";
    platform::RegularFileReader reader;
    lines.push_back(std::string("library list ") + list.string() +
                    (reader.open(list) == platform::RegularFileReader::OpenStatus::Opened
                         ? ""
                         : ": cannot be read, only the root's own library is searched"));
    for (const auto& library : steamLibraries(root)) {
        const auto game = appsFolder(library) / "common" / "VESK2";
        lines.push_back("game folder " + game.string() + ": " +
                        translation::describeGameDirectory(game));
    }
    return lines;
}

std::filesystem::path findSteamGameDirectory() {
    const SteamRoot root = findSteamRoot();
    if (root.path.empty()) {
        return {};
    }
    return firstGameIn(steamLibraries(root));
}

}  // namespace game
