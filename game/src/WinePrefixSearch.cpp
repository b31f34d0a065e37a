#include "game/WinePrefixSearch.h"

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <system_error>

#include "FileQueries.h"
#include "game/SteamDiscovery.h"
#include "game/WinePrefix.h"
#include "platform/RegularFileReader.h"
#include "platform/UserFolders.h"
#include "translation/GameFolder.h"

namespace game {
namespace {

namespace fs = std::filesystem;

// The managers' settings files are a few kilobytes.
constexpr std::size_t kMaxConfigBytes = 1024 * 1024;
// A folder with more entries than this is not a manager's folder of prefixes; the rest
// of it is passed over so that a huge folder cannot stall the search.
constexpr std::size_t kMaxFolderEntries = 4096;

const fs::path kLutrisFlatpak = ".var/app/net.lutris.Lutris";
const fs::path kBottlesFlatpakBottles = ".var/app/com.usebottles.bottles/data/bottles/bottles";
const fs::path kHeroicFlatpakConfig = ".var/app/com.heroicgameslauncher.hgl/config/heroic";

bool holdsRegistry(const fs::path& folder) {
    return isRegularFile(folder / "system.reg") || isRegularFile(folder / "user.reg");
}

// $XDG_CONFIG_HOME when absolute, else ~/.config; empty without a home.
fs::path configFolder() {
    if (const char* value = std::getenv("XDG_CONFIG_HOME"); value != nullptr && value[0] == '/') {
        return value;
    }
    const fs::path home = platform::homeFolder();
    return home.empty() ? home : home / ".config";
}

// The entries of `folder` that are folders, in name order (at most kMaxFolderEntries of
// them are looked at). With `resolve`, each is given as its real path; without, links are
// left out.
std::vector<fs::path> subfolders(const fs::path& folder, bool resolve) {
    std::vector<fs::path> names;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    for (const fs::directory_iterator end;
         !error && entries != end && names.size() < kMaxFolderEntries; entries.increment(error)) {
        names.push_back(entries->path());
    }
    std::sort(names.begin(), names.end());
    std::vector<fs::path> folders;
    for (const auto& entry : names) {
        std::error_code statusError;
        if (!resolve) {
            if (fs::is_directory(fs::symlink_status(entry, statusError))) {
                folders.push_back(entry);
            }
        } else if (auto real = realPath(entry); real && isDirectory(*real)) {
            folders.push_back(*real);
        }
    }
    return folders;
}

std::optional<std::string> readSmallFile(const fs::path& file) {
    platform::RegularFileReader reader;
    if (reader.open(file) != platform::RegularFileReader::OpenStatus::Opened) {
        return std::nullopt;
    }
    std::string bytes;
    if (!reader.readAll(bytes, kMaxConfigBytes)) {
        return std::nullopt;
    }
    return bytes;
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// A plain or quoted scalar of one YAML line; nullopt for forms a line reader cannot take
// whole (escapes in double quotes, block scalars, flow collections).
std::optional<std::string> yamlScalar(std::string_view text) {
    text = trimBlanks(text);
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
        std::string out;
        text = text.substr(1, text.size() - 2);
        for (std::size_t i = 0; i < text.size(); ++i) {
            out.push_back(text[i]);
            if (text[i] == '\'') {
                if (i + 1 >= text.size() || text[i + 1] != '\'') {
                    return std::nullopt;
                }
                ++i;  // '' stands for one quote
            }
        }
        return out;
    }
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        text = text.substr(1, text.size() - 2);
        if (text.find_first_of("\\\"") != std::string_view::npos) {
            return std::nullopt;
        }
        return std::string(text);
    }
    if (const auto comment = text.find(" #"); comment != std::string_view::npos) {
        text = trimBlanks(text.substr(0, comment));
    }
    if (text.empty() ||
        std::string_view("'\"|>[{&*!").find(text.front()) != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(text);
}

// The value of "game_path" in the top-level "system" block of Lutris' system.yml.
std::optional<std::string> lutrisGamePath(const fs::path& file) {
    platform::RegularFileReader reader;
    if (reader.open(file) != platform::RegularFileReader::OpenStatus::Opened) {
        return std::nullopt;
    }
    std::string line;
    bool inSystem = false;
    std::size_t lines = 0;
    while (reader.readLine(line, 64 * 1024) && ++lines < 100000) {
        std::string_view text = line;
        if (!text.empty() && text.back() == '\r') {
            text.remove_suffix(1);
        }
        if (trimBlanks(text).empty() || trimBlanks(text).front() == '#') {
            continue;
        }
        if (text.front() != ' ' && text.front() != '\t') {
            inSystem = trimBlanks(text) == "system:";
            continue;
        }
        if (!inSystem) {
            continue;
        }
        text = trimBlanks(text);
        constexpr std::string_view kKey = "game_path:";
        if (text.substr(0, kKey.size()) == kKey) {
            return yamlScalar(text.substr(kKey.size()));
        }
    }
    return std::nullopt;
}

// The prefixes folder Heroic records in config.json.
std::optional<std::string> heroicPrefixesFolder(const fs::path& file) {
    const auto bytes = readSmallFile(file);
    if (!bytes) {
        return std::nullopt;
    }
    const auto document = nlohmann::json::parse(*bytes, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        return std::nullopt;
    }
    const auto settings = document.find("defaultSettings");
    if (settings == document.end() || !settings->is_object()) {
        return std::nullopt;
    }
    const auto folder = settings->find("defaultWinePrefix");
    if (folder == settings->end() || !folder->is_string()) {
        return std::nullopt;
    }
    return folder->get<std::string>();
}

// A path taken from a manager's file: absolute and without NUL, else nothing.
std::optional<fs::path> usablePath(const std::optional<std::string>& text) {
    if (!text || text->empty() || text->front() != '/' || text->find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return fs::path(*text);
}

class Collector {
public:
    Collector(std::vector<std::string>* notes) : notes_(notes) {}

    void note(std::string line) {
        if (notes_ != nullptr) {
            notes_->push_back(std::move(line));
        }
    }

    void add(const fs::path& prefix, WinePrefixSource source) {
        const fs::path normal = translation::lexicallyNormal(prefix);
        for (const auto& known : prefixes_) {
            if (known.path == normal) {
                return;
            }
        }
        prefixes_.push_back({normal, source, notes_ != nullptr ? notes_->size() : 0});
    }

    // Every sub-folder of `folder` that is a prefix itself, or holds one in "pfx".
    void addPrefixesIn(const fs::path& folder, WinePrefixSource source, bool resolve) {
        std::vector<fs::path> found;
        for (const auto& entry : subfolders(folder, resolve)) {
            if (holdsRegistry(entry)) {
                found.push_back(entry);
            } else if (holdsRegistry(entry / "pfx")) {
                found.push_back(entry / "pfx");
            }
        }
        note(std::string(winePrefixSourceName(source)) + " prefixes folder " + folder.string() +
             (isDirectory(folder) ? ": " + std::to_string(found.size()) + " prefix(es)"
                                  : ": no such folder"));
        for (const auto& prefix : found) {
            add(prefix, source);
        }
    }

    std::vector<WinePrefixCandidate> take() { return std::move(prefixes_); }

private:
    std::vector<std::string>* notes_;
    std::vector<WinePrefixCandidate> prefixes_;
};

// A folder named in a manager's file, resolved once; nullopt (with a note) when it is
// missing.
std::optional<fs::path> resolvedFolder(const fs::path& folder) {
    auto real = realPath(folder);
    if (!real || !isDirectory(*real)) {
        return std::nullopt;
    }
    return real;
}

void addLutris(Collector& collector, const fs::path& home) {
    std::vector<fs::path> files;
    if (const fs::path config = configFolder(); !config.empty()) {
        files.push_back(config / "lutris" / "system.yml");
    }
    if (const fs::path data = platform::localDataFolder(); !data.empty()) {
        files.push_back(data / "lutris" / "system.yml");
    }
    files.push_back(home / kLutrisFlatpak / "config" / "lutris" / "system.yml");
    files.push_back(home / kLutrisFlatpak / "data" / "lutris" / "system.yml");

    std::vector<fs::path> folders;
    for (const auto& file : files) {
        if (!isRegularFile(file)) {
            continue;  // Lutris is not set up there: not worth a line
        }
        if (auto folder = usablePath(lutrisGamePath(file))) {
            collector.note("Lutris settings " + file.string() + ": games folder " +
                           folder->string());
            folders.push_back(*folder);
        } else {
            collector.note("Lutris settings " + file.string() +
                           ": no usable system/game_path (missing, relative or unreadable)");
        }
    }
    if (folders.empty()) {
        folders.push_back(home / "Games");
    }
    for (const auto& folder : folders) {
        if (auto real = resolvedFolder(folder)) {
            collector.addPrefixesIn(*real, WinePrefixSource::Lutris, true);
        } else {
            collector.note("Lutris games folder " + folder.string() + ": no such folder");
        }
    }
}

void addBottles(Collector& collector, const fs::path& home) {
    if (const fs::path data = platform::localDataFolder(); !data.empty()) {
        const fs::path bottles = data / "bottles" / "bottles";
        if (auto real = resolvedFolder(bottles)) {
            collector.addPrefixesIn(*real, WinePrefixSource::Bottles, true);
        } else {
            collector.note("Bottles folder " + bottles.string() + ": no such folder");
        }
    }
    const fs::path flatpak = home / kBottlesFlatpakBottles;
    if (isDirectory(flatpak)) {
        collector.addPrefixesIn(flatpak, WinePrefixSource::BottlesFlatpak, false);
    } else {
        collector.note("Bottles (Flatpak) folder " + flatpak.string() + ": no such folder");
    }
}

void addHeroic(Collector& collector, const fs::path& home) {
    std::vector<fs::path> files;
    if (const fs::path config = configFolder(); !config.empty()) {
        files.push_back(config / "heroic" / "config.json");
    }
    files.push_back(home / kHeroicFlatpakConfig / "config.json");

    std::vector<fs::path> folders;
    for (const auto& file : files) {
        if (!isRegularFile(file)) {
            continue;
        }
        if (auto folder = usablePath(heroicPrefixesFolder(file))) {
            collector.note("Heroic settings " + file.string() + ": prefixes folder " +
                           folder->string());
            folders.push_back(*folder);
        } else {
            collector.note("Heroic settings " + file.string() +
                           ": no usable defaultSettings/defaultWinePrefix (missing, relative "
                           "or not JSON)");
        }
    }
    if (folders.empty()) {
        folders.push_back(home / "Games" / "Heroic" / "Prefixes");
    }
    for (const auto& folder : folders) {
        auto real = resolvedFolder(folder);
        if (!real) {
            collector.note("Heroic prefixes folder " + folder.string() + ": no such folder");
            continue;
        }
        // Some set-ups record a prefix itself rather than the folder of prefixes.
        if (holdsRegistry(*real)) {
            collector.add(*real, WinePrefixSource::Heroic);
        }
        collector.addPrefixesIn(*real, WinePrefixSource::Heroic, true);
    }
}

void addProton(Collector& collector) {
    const SteamRoot root = findSteamRoot();
    if (root.path.empty() || root.packaging == SteamPackaging::Wine) {
        collector.note("Steam Proton prefixes: no Linux Steam root");
        return;
    }
    for (const auto& library : steamLibraries(root)) {
        const fs::path compat = library / "steamapps" / "compatdata";
        std::vector<fs::path> found;
        for (const auto& app : subfolders(compat, false)) {
            if (holdsRegistry(app / "pfx")) {
                found.push_back(app / "pfx");
            }
        }
        collector.note("Steam Proton prefixes under " + compat.string() + ": " +
                       (isDirectory(compat) ? std::to_string(found.size()) + " prefix(es)"
                                            : std::string("no such folder")));
        for (const auto& prefix : found) {
            collector.add(prefix, WinePrefixSource::Proton);
        }
    }
}

}  // namespace

const char* winePrefixSourceName(WinePrefixSource source) {
    switch (source) {
        case WinePrefixSource::Environment:
            return "WINEPREFIX";
        case WinePrefixSource::DefaultPrefix:
            return "~/.wine";
        case WinePrefixSource::Lutris:
            return "Lutris";
        case WinePrefixSource::Bottles:
            return "Bottles";
        case WinePrefixSource::BottlesFlatpak:
            return "Bottles (Flatpak)";
        case WinePrefixSource::Heroic:
            return "Heroic";
        case WinePrefixSource::Proton:
            return "Steam Proton";
    }
    return "?";
}

std::vector<WinePrefixCandidate> candidateWinePrefixes(bool withProton,
                                                       std::vector<std::string>* notes) {
    Collector collector(notes);
    if (const char* value = std::getenv("WINEPREFIX"); value != nullptr && value[0] != '\0') {
        if (const fs::path prefix = winePrefix(); !prefix.empty()) {
            collector.add(prefix, WinePrefixSource::Environment);
        } else {
            collector.note("WINEPREFIX is not an absolute path: passed over");
        }
    }
    const fs::path home = platform::homeFolder();
    if (home.empty()) {
        collector.note("no home folder: HOME is not set or not absolute");
        return collector.take();
    }
    collector.add(home / ".wine", WinePrefixSource::DefaultPrefix);
    addLutris(collector, home);
    addBottles(collector, home);
    addHeroic(collector, home);
    if (withProton) {
        addProton(collector);
    }
    return collector.take();
}

}  // namespace game

namespace game {

std::vector<std::string> describeWinePrefixSearch(
    bool withProton,
    const std::function<std::vector<std::string>(const WinePrefixCandidate&)>& describePrefix) {
    std::vector<std::string> notes;
    const auto prefixes = candidateWinePrefixes(withProton, &notes);
    std::vector<std::string> lines;
    std::size_t next = 0;
    const auto flushNotes = [&](std::size_t upTo) {
        for (; next < upTo && next < notes.size(); ++next) {
            lines.push_back(std::move(notes[next]));
        }
    };
    for (const auto& prefix : prefixes) {
        flushNotes(prefix.notesBefore);
        for (auto& line : describePrefix(prefix)) {
            lines.push_back(std::move(line));
        }
    }
    flushNotes(notes.size());
    return lines;
}

}  // namespace game
