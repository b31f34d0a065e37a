#include "game/WinePrefix.h"

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "platform/UserFolders.h"
#include "portable/AsciiText.h"

namespace game {
namespace {

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The entry of `folder` named `name`: the exact spelling when it exists, else the first
// (in sorted order, so the choice is stable) whose name matches without regard to ASCII
// letter case. Empty when there is none or the folder cannot be listed.
std::filesystem::path matchEntry(const std::filesystem::path& folder, const std::string& name) {
    std::error_code error;
    const std::filesystem::path exact = folder / name;
    if (std::filesystem::exists(std::filesystem::symlink_status(exact, error))) {
        return exact;
    }
    std::string best;
    std::filesystem::directory_iterator entries(folder, error);
    for (const std::filesystem::directory_iterator end; !error && entries != end;
         entries.increment(error)) {
        const std::string candidate = entries->path().filename().string();
        if (portable::equalsIgnoringAsciiCase(candidate, name) &&
            (best.empty() || candidate < best)) {
            best = candidate;
        }
    }
    if (error || best.empty()) {
        return {};
    }
    return folder / best;
}

}  // namespace

std::filesystem::path winePrefix() {
    if (const char* prefix = std::getenv("WINEPREFIX"); prefix != nullptr && prefix[0] != '\0') {
        // Wine itself refuses a relative prefix.
        return prefix[0] == '/' ? std::filesystem::path(prefix) : std::filesystem::path();
    }
    const std::filesystem::path home = platform::homeFolder();
    return home.empty() ? home : home / ".wine";
}

std::filesystem::path hostPathForWindowsPath(const std::filesystem::path& prefix,
                                             std::string_view windowsPath) {
    if (prefix.empty() || windowsPath.find('\0') != std::string_view::npos) {
        return {};
    }
    if (windowsPath.substr(0, 4) == "\\\\?\\") {
        windowsPath.remove_prefix(4);
    }
    if (windowsPath.size() < 3 || !isAsciiLetter(windowsPath[0]) || windowsPath[1] != ':' ||
        !isSeparator(windowsPath[2])) {
        return {};
    }
    const std::string drive = std::string(1, portable::asciiLower(windowsPath[0])) + ":";
    std::error_code error;
    const std::filesystem::path driveRoot =
        std::filesystem::canonical(prefix / "dosdevices" / drive, error);
    if (error || !std::filesystem::is_directory(driveRoot, error)) {
        return {};
    }

    // Apply "." and ".." lexically first, as Windows does, then match what remains.
    std::vector<std::string> components;
    std::size_t start = 3;
    while (start <= windowsPath.size()) {
        std::size_t end = start;
        while (end < windowsPath.size() && !isSeparator(windowsPath[end])) {
            ++end;
        }
        const std::string component(windowsPath.substr(start, end - start));
        if (component == "..") {
            if (!components.empty()) {
                components.pop_back();
            }
        } else if (!component.empty() && component != ".") {
            components.push_back(component);
        }
        start = end + 1;
    }

    std::filesystem::path host = driveRoot;
    for (const std::string& component : components) {
        host = matchEntry(host, component);
        if (host.empty()) {
            return {};
        }
    }
    if (isSeparator(windowsPath.back()) && !components.empty()) {
        host /= "";  // keep the trailing separator
    }
    return host;
}

}  // namespace game
