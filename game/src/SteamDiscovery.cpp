/*
 * Finds Steam installations and the game folder inside their libraries. findLinuxSteamRoots
 * collects native, Flatpak and Snap roots under the home folder, and wineSteamRoot finds a Windows
 * Steam inside a Wine prefix through the prefix's registry. visitSteamRoots fixes one search order
 * for all of them: Linux roots with a library list, then Wine roots, then Linux roots without a
 * list. findSteamRoots, findSteamRoot and findSteamGameDirectory are all built on that order, and
 * describeSteamDiscovery reports the roots in the same order as text. steamLibraries picks how a
 * root's library list is read: Windows paths are mapped through the Wine prefix, and Linux paths
 * get the Flatpak correction.
 */
#include "game/SteamDiscovery.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "FileQueries.h"
#include "SteamLibraryList.h"
#include "game/RegistryReader.h"
#include "game/WinePrefix.h"
#include "game/WinePrefixSearch.h"
#include "platform/PathText.h"
#include "platform/TextCodec.h"
#include "platform/UserFolders.h"
#include "translation/GameFolder.h"

namespace game {
namespace {

// These four paths are relative to the home folder; findLinuxSteamRoots and flatpakRoot join them
// to the home path with its links resolved.
const std::filesystem::path kFlatpakRoot = ".var/app/com.valvesoftware.Steam/.local/share/Steam";
const std::filesystem::path kSnapRoot = "snap/steam/common/.local/share/Steam";
const std::filesystem::path kHiddenSnapRoot = ".snap/data/steam/common/.local/share/Steam";
const std::filesystem::path kNativeRoot = ".local/share/Steam";

// Whether Steam's library list is there; a root without it is a leftover.
bool holdsLibraryList(const std::filesystem::path& root) {
    // Either location counts, but readLibraryList only reads the copy in the apps folder.
    return isRegularFile(appsFolder(root) / "libraryfolders.vdf") ||
           isRegularFile(root / "config" / "libraryfolders.vdf");
}

// The root of a Windows Steam installed in `prefix`, or empty.
std::filesystem::path wineSteamRoot(const std::filesystem::path& prefix) {
    // The user's SteamPath is tried first; the machine-wide InstallPath, read with
    // kKeyWow64_32Key, is only the fallback.
    std::string windowsRoot = readRegistryString(prefix, RegistryRoot::CurrentUser,
                                                 "Software\\Valve\\Steam", "SteamPath", 0);
    if (windowsRoot.empty()) {
        windowsRoot = readRegistryString(prefix, RegistryRoot::LocalMachine,
                                         "SOFTWARE\\Valve\\Steam", "InstallPath", kKeyWow64_32Key);
    }
    if (windowsRoot.empty()) {
        return {};
    }
    // A registry entry whose folder does not map to the host or has no steamapps is treated as no
    // Steam, and the links are resolved so that two prefixes sharing one install compare equal.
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
        // For example "/a/b/" becomes "/a/b", while the check on size keeps a bare "/" intact.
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
    // When the home path cannot be resolved it is used as it is, so a Flatpak root can still be
    // recognised.
    return (realHome ? *realHome : home) / kFlatpakRoot;
}

// Inside the Flatpak sandbox $HOME is the host's home path, so the sandbox records its
// own root as $HOME/.local/share/Steam, which is the native root's place on the host.
bool namesSandboxRoot(const std::filesystem::path& library) {
    const std::filesystem::path home = platform::homeFolder();
    if (home.empty()) {
        return false;
    }
    // The library text may use either the home path as given or its resolved form, so both are
    // tried.
    if (sameFolder(library, home / kNativeRoot)) {
        return true;
    }
    const auto realHome = realPath(home);
    return realHome && sameFolder(library, *realHome / kNativeRoot);
}

const char* packagingName(SteamPackaging packaging) {
    switch (packaging) {
        case SteamPackaging::Native:
            return "native Steam";
        case SteamPackaging::Flatpak:
            return "Flatpak Steam";
        case SteamPackaging::Snap:
            return "Snap Steam";
        case SteamPackaging::Wine:
            return "Windows Steam";
    }
    // Only reached for a value outside the four enumerators.
    return "?";
}

// One root's lines for describeSteamDiscovery: the root, its list, each library's game
// folder with what is wrong with it.
void describeRoot(const SteamRoot& root, std::vector<std::string>& lines) {
    // For example "Steam root /home/u/.local/share/Steam (native Steam)", with the prefix or the
    // missing list added before the closing parenthesis.
    std::string rootLine =
        "Steam root " + platform::displayPath(root.path) + " (" + packagingName(root.packaging);
    if (root.packaging == SteamPackaging::Wine) {
        rootLine += " in the Wine prefix " + platform::displayPath(root.winePrefix);
    } else if (!holdsLibraryList(root.path)) {
        rootLine += "; no library list: what an uninstalled Steam leaves behind";
    }
    lines.push_back(rootLine + ")");
    describeLibraries(root.path, steamLibraries(root), "  ", lines);
}

// Calls `visit` with every Steam root in search order (see SteamDiscovery.h) until it
// returns true; the Wine prefixes are only searched for a Windows Steam when it is reached.
bool visitSteamRoots(const std::function<bool(const SteamRoot&)>& visit) {
    const auto roots = findLinuxSteamRoots();
    auto root = roots.begin();
    // This loop stops at the first root without a library list, which only works because
    // findLinuxSteamRoots puts all such roots last; the third loop resumes from that point.
    for (; root != roots.end() && holdsLibraryList(root->path); ++root) {
        if (visit(*root)) {
            return true;
        }
    }
    std::vector<std::filesystem::path> seen;
    for (const auto& prefix : candidateWinePrefixes(false)) {
        auto path = wineSteamRoot(prefix.path);
        // The Wine roots are already resolved, so plain equality is enough to skip a Steam reached
        // from a second prefix.
        if (path.empty() || std::find(seen.begin(), seen.end(), path) != seen.end()) {
            continue;
        }
        seen.push_back(path);
        // The prefix is kept with the root so that steamLibraries can map its Windows library
        // paths back to the host.
        if (visit({std::move(path), SteamRootLocation::WineSteam, SteamPackaging::Wine,
                   prefix.path})) {
            return true;
        }
    }
    for (; root != roots.end(); ++root) {
        if (visit(*root)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<SteamRoot> findLinuxSteamRoots() {
    const std::filesystem::path home = platform::homeFolder();
    if (home.empty()) {
        return {};
    }
    std::vector<SteamRoot> roots;
    const auto add = [&roots](const std::filesystem::path& path, SteamRootLocation location,
                              SteamPackaging packaging) {
        // A place without steamapps is dropped here, so a root that is only a leftover still needs
        // steamapps to be listed at all.
        if (!holdsSteamApps(path)) {
            return;
        }
        for (const auto& known : roots) {
            if (sameFolder(known.path, path)) {
                return;  // ~/.steam/steam and ~/.steam/root usually lead to one folder
            }
        }
        roots.push_back({path, location, packaging, {}});
    };
    // Each place is resolved first, and a place realPath cannot resolve is skipped; of the places
    // that lead to one folder, the first one here wins.
    for (const char* place :
         {".steam/steam", ".steam/root", ".local/share/Steam", ".steam/debian-installation"}) {
        if (auto root = realPath(home / place)) {
            add(*root, SteamRootLocation::UserSteam, SteamPackaging::Native);
        }
    }
    // The Flatpak and Snap roots are only tried when the home path itself resolves.
    if (const auto realHome = realPath(home)) {
        add(*realHome / kFlatpakRoot, SteamRootLocation::PackagedSteam, SteamPackaging::Flatpak);
        for (const auto& place : {kSnapRoot, kHiddenSnapRoot}) {
            add(*realHome / place, SteamRootLocation::PackagedSteam, SteamPackaging::Snap);
        }
    }
    // Those with a library list first, each group in the order of the places above.
    std::stable_partition(roots.begin(), roots.end(),
                          [](const SteamRoot& root) { return holdsLibraryList(root.path); });
    return roots;
}

std::vector<SteamRoot> findSteamRoots() {
    std::vector<SteamRoot> roots;
    visitSteamRoots([&roots](const SteamRoot& root) {
        roots.push_back(root);
        // Returning false keeps the visit going, so every root is collected, Wine roots included.
        return false;
    });
    return roots;
}

SteamRoot findSteamRoot() {
    SteamRoot first;
    SteamRoot holding;
    visitSteamRoots([&](const SteamRoot& root) {
        if (first.path.empty()) {
            first = root;
        }
        if (!firstGameIn(steamLibraries(root)).empty()) {
            holding = root;
            return true;
        }
        return false;
    });
    // The first root whose libraries hold the game wins; if none do, the first root visited is
    // returned, and if no root was found at all, an empty SteamRoot is returned.
    return holding.path.empty() ? first : holding;
}

std::vector<std::filesystem::path> steamLibraryCandidates(const std::filesystem::path& steamRoot) {
    if (steamRoot.empty() || !translation::isAbsolutePath(steamRoot)) {
        return {};
    }
    // The root is always its own first library, so an unreadable or missing list still leaves it
    // to search; duplicates coming from the list are kept.
    std::vector<std::filesystem::path> candidates{steamRoot};
    const auto flatpak = flatpakRoot();
    const bool isFlatpakRoot = flatpak && sameFolder(steamRoot, *flatpak);

    readLibraryList(steamRoot, [&](std::string text) {
        std::filesystem::path library(std::move(text));
        // Relative entries are dropped because they cannot be placed on the host.
        if (!translation::isAbsolutePath(library)) {
            return;
        }
        if (isFlatpakRoot && namesSandboxRoot(library)) {
            // A Flatpak root that records itself under the sandbox's home path is mapped back to
            // the real Flatpak root, so the native place is not searched by mistake.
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
        // Wine list entries are Windows paths; one that does not map into the prefix is left out.
        if (auto library = hostPathForWindowsPath(root.winePrefix, text); !library.empty()) {
            libraries.push_back(std::move(library));
        }
    });
    return libraries;
}

std::filesystem::path findSteamGameInLibraries(const std::filesystem::path& steamRoot) {
    // Always reads the list as Linux paths, so this is not meant for a Windows Steam root.
    return firstGameIn(steamLibraryCandidates(steamRoot));
}

std::vector<std::string> describeSteamDiscovery() {
    std::vector<std::string> lines;
    const std::filesystem::path home = platform::homeFolder();
    if (home.empty()) {
        // When there is no home folder, no root is searched at all, Wine prefixes included.
        lines.push_back("no home folder: HOME is not set or not absolute");
        return lines;
    }
    const auto roots = findLinuxSteamRoots();
    if (roots.empty()) {
        lines.push_back(
            "no Linux Steam root: none of ~/.steam/steam, ~/.steam/root, "
            "~/.local/share/Steam, ~/.steam/debian-installation, the Flatpak or the "
            "Snap root under " +
            platform::displayPath(home) + " is a folder holding steamapps");
    }
    // The three sections follow the order of visitSteamRoots: roots with a list, then each Wine
    // prefix, then roots without a list.
    for (const auto& root : roots) {
        if (holdsLibraryList(root.path)) {
            describeRoot(root, lines);
        }
    }
    // describeWinePrefixSearch calls this lambda once for each prefix, and the lines it returns
    // become that prefix's report.
    for (auto& line : describeWinePrefixSearch(false, [](const WinePrefixCandidate& prefix) {
             std::vector<std::string> found;
             if (auto path = wineSteamRoot(prefix.path); !path.empty()) {
                 describeRoot(
                     {path, SteamRootLocation::WineSteam, SteamPackaging::Wine, prefix.path},
                     found);
             } else {
                 found.push_back(std::string("no Windows Steam (SteamPath or InstallPath naming a "
                                             "folder with steamapps) in the ") +
                                 winePrefixSourceName(prefix.source) + " prefix " +
                                 platform::displayPath(prefix.path));
             }
             return found;
         })) {
        lines.push_back(std::move(line));
    }
    for (const auto& root : roots) {
        if (!holdsLibraryList(root.path)) {
            describeRoot(root, lines);
        }
    }
    return lines;
}

std::filesystem::path findSteamGameDirectory() {
    std::filesystem::path game;
    visitSteamRoots([&game](const SteamRoot& root) {
        game = firstGameIn(steamLibraries(root));
        // Stops at the first root whose libraries hold the game; if none do, the result stays
        // empty.
        return !game.empty();
    });
    return game;
}

}  // namespace game
