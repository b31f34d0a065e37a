#include "game/WinePrefixSearch.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>

#include "FileQueries.h"
#include "ManagerRecords.h"
#include "SteamLibraryList.h"
#include "game/SteamDiscovery.h"
#include "game/WinePrefix.h"
#include "platform/PathText.h"
#include "platform/RegularFileReader.h"
#include "platform/UserFolders.h"
#include "translation/GameFolder.h"

namespace game {
namespace {

namespace fs = std::filesystem;

// A folder with more entries than this is not a manager's folder of prefixes or records;
// the rest of it is passed over so that a huge folder cannot stall the search.
constexpr std::size_t kMaxFolderEntries = 4096;
// How many folders above a Lutris game's executable may be its prefix.
constexpr int kMaxExeParents = 64;

const fs::path kLutrisFlatpak = ".var/app/net.lutris.Lutris";
const fs::path kBottlesFlatpakData = ".var/app/com.usebottles.bottles/data";
const fs::path kHeroicFlatpakConfig = ".var/app/com.heroicgameslauncher.hgl/config";

std::string shown(const fs::path& path) {
    return platform::displayPath(path);
}

// $XDG_CONFIG_HOME when absolute, else ~/.config.
fs::path configFolder(const fs::path& home) {
    if (const char* value = std::getenv("XDG_CONFIG_HOME"); value != nullptr && value[0] == '/') {
        return value;
    }
    return home / ".config";
}

// The entries of `folder`, in name order (at most kMaxFolderEntries are looked at).
std::vector<fs::path> entriesOf(const fs::path& folder) {
    std::vector<fs::path> names;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    for (const fs::directory_iterator end;
         !error && entries != end && names.size() < kMaxFolderEntries; entries.increment(error)) {
        names.push_back(entries->path());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The files of `folder` whose names end in `extension`, in name order.
std::vector<fs::path> recordsIn(const fs::path& folder, std::string_view extension) {
    std::vector<fs::path> files;
    for (auto& entry : entriesOf(folder)) {
        if (entry.extension() == extension) {
            files.push_back(std::move(entry));
        }
    }
    return files;
}

// The prefix at `folder`: the folder itself, or its "pfx" or "prefix" sub-folder.
std::optional<fs::path> prefixAt(const fs::path& folder) {
    for (const char* sub : {"", "pfx", "prefix"}) {
        const fs::path candidate = *sub != '\0' ? folder / sub : folder;
        if (isWinePrefix(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

// A manager's settings file, bounded; nothing when it is missing, no regular file, too
// large or unreadable.
std::optional<std::string> readRecord(const fs::path& file) {
    platform::RegularFileReader reader;
    if (reader.open(file) != platform::RegularFileReader::OpenStatus::Opened) {
        return std::nullopt;
    }
    std::string bytes;
    if (!reader.readAll(bytes, records::kMaxRecordBytes)) {
        return std::nullopt;
    }
    return bytes;
}

// A path written in a manager's file: absolute, or "~" and "~/..." for the home folder
// (both Lutris and Heroic expand them); nothing for anything else or a text with NUL.
std::optional<fs::path> recordedPath(const std::optional<std::string>& text, const fs::path& home) {
    if (!text || text->empty() || text->find('\0') != std::string::npos) {
        return std::nullopt;
    }
    if (*text == "~") {
        return home;
    }
    if (text->starts_with("~/")) {
        return home / text->substr(2);
    }
    if (text->front() != '/') {
        return std::nullopt;
    }
    return platform::pathFromUtf8(*text);
}

// A value read from a manager's file, quoted, for a note of one line.
std::string textOrNothing(const std::optional<std::string>& text) {
    if (!text) {
        return "nothing";
    }
    std::string shownText = platform::displayPath(fs::path(*text));
    for (char& c : shownText) {
        if (static_cast<unsigned char>(c) < 0x20) {
            c = ' ';
        }
    }
    return "\"" + shownText + "\"";
}

class Collector {
public:
    explicit Collector(std::vector<std::string>* notes) : notes_(notes) {}

    void note(std::string line) {
        if (notes_ != nullptr) {
            notes_->push_back(std::move(line));
        }
    }

    // Adds the prefix at `prefix` under its real path, unless it is already listed.
    void add(const fs::path& prefix, WinePrefixSource source, const fs::path& origin = {}) {
        const auto real = realPath(prefix);
        const fs::path path = real ? *real : translation::lexicallyNormal(prefix);
        for (const auto& known : prefixes_) {
            if (known.path == path) {
                return;
            }
        }
        prefixes_.push_back({path, source, origin, notes_ != nullptr ? notes_->size() : 0});
    }

    // The prefix that a manager's record names; a note when there is none there.
    void addRecorded(const fs::path& folder, WinePrefixSource source, const fs::path& record,
                     std::string_view what) {
        if (auto prefix = prefixAt(folder)) {
            add(*prefix, source, record);
            return;
        }
        note(std::string(winePrefixSourceName(source)) + " record " + shown(record) + ": " +
             std::string(what) + " " + shown(folder) + ", " +
             (isDirectory(folder) ? "which holds no system.reg or user.reg (nor its pfx)"
                                  : "which is no folder"));
    }

    // Whether `folder` is met for the first time (a folder of prefixes is searched once).
    bool firstVisit(const fs::path& folder) {
        const fs::path normal = translation::lexicallyNormal(folder);
        if (std::find(visited_.begin(), visited_.end(), normal) != visited_.end()) {
            return false;
        }
        visited_.push_back(normal);
        return true;
    }

    // Every entry of `folder` that is a prefix (or holds one in "pfx" or "prefix"); nothing
    // when the folder was searched before.
    void addPrefixesIn(const fs::path& folder, WinePrefixSource source, std::string_view label) {
        if (!firstVisit(folder)) {
            return;
        }
        std::vector<fs::path> found;
        for (const auto& entry : entriesOf(folder)) {
            if (auto prefix = prefixAt(entry)) {
                found.push_back(std::move(*prefix));
            }
        }
        note(std::string(label) + " " + shown(folder) +
             (isDirectory(folder) ? ": " + std::to_string(found.size()) + " prefix(es)"
                                  : ": no such folder"));
        for (const auto& prefix : found) {
            add(prefix, source, folder);
        }
    }

    std::vector<WinePrefixCandidate> take() { return std::move(prefixes_); }

private:
    std::vector<std::string>* notes_;
    std::vector<WinePrefixCandidate> prefixes_;
    std::vector<fs::path> visited_;
};

// ---- Lutris ---------------------------------------------------------------------------

// Lutris reads its settings from <config>/lutris while that folder exists, else from
// <data>/lutris.
fs::path lutrisSettingsFolder(const fs::path& config, const fs::path& data) {
    return isDirectory(config / "lutris") ? config / "lutris" : data / "lutris";
}

// The prefix of a game whose record names only its executable: the nearest folder above
// it that is a prefix (or holds one in "pfx" or "prefix"), as Lutris itself looks for it.
std::optional<fs::path> prefixAboveExecutable(const fs::path& exe) {
    fs::path folder = exe.lexically_normal().parent_path();
    for (int level = 0; level < kMaxExeParents && folder.has_relative_path(); ++level) {
        if (auto prefix = prefixAt(folder)) {
            return prefix;
        }
        folder = folder.parent_path();
    }
    return std::nullopt;
}

void addLutrisGame(Collector& collector, const fs::path& record, const fs::path& home) {
    const auto bytes = readRecord(record);
    if (!bytes) {
        collector.note("Lutris record " + shown(record) +
                       ": cannot be read (no regular file, or larger than 64 KiB)");
        return;
    }
    const auto game = records::lutrisGame(*bytes);
    if (auto prefix = recordedPath(game.prefix, home)) {
        collector.addRecorded(*prefix, WinePrefixSource::Lutris, record, "game: prefix: names");
        return;
    }
    if (auto exe = recordedPath(game.exe, home); exe && !game.prefix) {
        if (auto prefix = prefixAboveExecutable(*exe)) {
            collector.add(*prefix, WinePrefixSource::Lutris, record);
        } else {
            collector.note("Lutris record " + shown(record) + ": no prefix, and no folder above " +
                           "its game: exe: " + shown(*exe) + " is one");
        }
        return;
    }
    collector.note("Lutris record " + shown(record) + ": game: prefix: is " +
                   textOrNothing(game.prefix) + ", game: exe: is " + textOrNothing(game.exe) +
                   " (not YAML, not a Wine game, or no absolute path)");
}

void addLutris(Collector& collector, const fs::path& home) {
    const fs::path settingsFolders[] = {
        lutrisSettingsFolder(configFolder(home), platform::localDataFolder()),
        lutrisSettingsFolder(home / kLutrisFlatpak / "config", home / kLutrisFlatpak / "data"),
    };
    std::vector<fs::path> gameFolders;
    for (const auto& folder : settingsFolders) {
        if (!isDirectory(folder)) {
            collector.note("Lutris settings folder " + shown(folder) + ": no such folder");
            continue;
        }
        for (const auto& record : recordsIn(folder / "games", ".yml")) {
            addLutrisGame(collector, record, home);
        }
        for (const fs::path& file : {folder / "system.yml", folder / "runners" / "wine.yml"}) {
            if (!isRegularFile(file)) {
                continue;  // not made until the setting is changed: not worth a line
            }
            const auto bytes = readRecord(file);
            const auto text = bytes ? records::lutrisGamePath(*bytes) : std::nullopt;
            if (auto games = recordedPath(text, home)) {
                collector.note("Lutris settings " + shown(file) + ": games folder " +
                               shown(*games));
                gameFolders.push_back(std::move(*games));
            } else {
                collector.note("Lutris settings " + shown(file) + ": system: game_path: is " +
                               textOrNothing(text) +
                               " (unreadable, not YAML, or no absolute path)");
            }
        }
    }
    // The default stays searched: games installed before the setting changed are there.
    gameFolders.push_back(home / "Games");
    for (const auto& folder : gameFolders) {
        collector.addPrefixesIn(folder, WinePrefixSource::Lutris, "Lutris games folder");
    }
}

// ---- Bottles --------------------------------------------------------------------------

void addBottles(Collector& collector, const fs::path& base, WinePrefixSource source,
                const fs::path& home) {
    const std::string name = winePrefixSourceName(source);
    if (!isDirectory(base)) {
        collector.note(name + " data folder " + shown(base) + ": no such folder");
        return;
    }
    fs::path bottles = base / "bottles";
    const fs::path settings = base / "data.yml";
    if (isRegularFile(settings)) {
        const auto bytes = readRecord(settings);
        const auto text = bytes ? records::bottlesCustomPath(*bytes) : std::nullopt;
        // Bottles itself falls back to its own folder when the custom one is no folder.
        if (auto custom = recordedPath(text, home); custom && isDirectory(*custom)) {
            bottles = *custom;
            collector.note(name + " settings " + shown(settings) + ": custom_bottles_path is " +
                           shown(*custom));
        } else if (text) {
            collector.note(name + " settings " + shown(settings) + ": custom_bottles_path " +
                           textOrNothing(text) + " is no folder, so " + shown(bottles) +
                           " is used");
        }
    }

    std::vector<std::pair<fs::path, fs::path>> found;  // prefix, and what named it
    for (const auto& entry : entriesOf(bottles)) {
        const fs::path placeholder = entry / "placeholder.yml";
        if (!isRegularFile(placeholder)) {
            if (auto prefix = prefixAt(entry)) {
                found.emplace_back(std::move(*prefix), bottles);
            }
            continue;
        }
        const auto bytes = readRecord(placeholder);
        const auto text = bytes ? records::bottlesPlaceholderPath(*bytes) : std::nullopt;
        const auto target = recordedPath(text, home);
        if (auto prefix = target ? prefixAt(*target) : std::nullopt) {
            found.emplace_back(std::move(*prefix), placeholder);
        } else {
            collector.note(name + " placeholder " + shown(placeholder) + ": Path is " +
                           textOrNothing(text) + ", which is no folder holding a bottle");
        }
    }
    collector.note(name + " bottles folder " + shown(bottles) +
                   (isDirectory(bottles) ? ": " + std::to_string(found.size()) + " bottle(s)"
                                         : ": no such folder"));
    for (const auto& [prefix, origin] : found) {
        collector.add(prefix, source, origin);
    }
}

// ---- Heroic ---------------------------------------------------------------------------

void addHeroic(Collector& collector, const fs::path& home) {
    const fs::path settingsFolders[] = {configFolder(home) / "heroic",
                                        home / kHeroicFlatpakConfig / "heroic"};
    std::vector<fs::path> prefixFolders;
    for (const auto& folder : settingsFolders) {
        if (!isDirectory(folder)) {
            collector.note("Heroic settings folder " + shown(folder) + ": no such folder");
            continue;
        }
        for (const auto& record : recordsIn(folder / "GamesConfig", ".json")) {
            const auto bytes = readRecord(record);
            const std::string app = record.stem().string();
            const auto text = bytes ? records::heroicGamePrefix(*bytes, app) : std::nullopt;
            if (auto prefix = recordedPath(text, home)) {
                collector.addRecorded(*prefix, WinePrefixSource::Heroic, record,
                                      "winePrefix names");
            } else {
                collector.note("Heroic record " + shown(record) + ": winePrefix of \"" + app +
                               "\" is " + textOrNothing(text) +
                               " (unreadable, not JSON, not a Wine game, or no absolute path)");
            }
        }
        const fs::path settings = folder / "config.json";
        if (!isRegularFile(settings)) {
            continue;
        }
        const auto bytes = readRecord(settings);
        const auto values = bytes ? records::heroicSettings(*bytes) : records::HeroicSettings{};
        const auto shared = recordedPath(values.sharedPrefix, home);
        if (auto prefix = shared ? prefixAt(*shared) : std::nullopt) {
            collector.add(*prefix, WinePrefixSource::Heroic, settings);
        }
        for (const auto& text : values.prefixFolders) {
            if (auto prefixes = recordedPath(text, home)) {
                prefixFolders.push_back(std::move(*prefixes));
            }
        }
        collector.note("Heroic settings " + shown(settings) + ": " +
                       (values.prefixFolders.empty()
                            ? std::string("no defaultWinePrefixDir or defaultWinePrefix "
                                          "(unreadable, not JSON, or not set)")
                            : "prefixes go to " + textOrNothing(values.prefixFolders.front())));
    }
    prefixFolders.push_back(home / "Games" / "Heroic" / "Prefixes");
    for (const auto& folder : prefixFolders) {
        // Older set-ups may name a prefix itself rather than the folder of prefixes.
        if (isWinePrefix(folder)) {
            collector.add(folder, WinePrefixSource::Heroic, folder);
        }
        collector.addPrefixesIn(folder, WinePrefixSource::Heroic, "Heroic prefixes folder");
    }
}

// ---- Steam's Proton prefixes ----------------------------------------------------------

void addProton(Collector& collector) {
    const auto roots = findLinuxSteamRoots();
    if (roots.empty()) {
        collector.note("Steam Proton prefixes: no Linux Steam root");
        return;
    }
    for (const auto& root : roots) {
        for (const auto& library : steamLibraries(root)) {
            const fs::path compat = appsFolder(library) / "compatdata";
            if (!collector.firstVisit(compat)) {
                continue;
            }
            std::vector<fs::path> found;
            for (const auto& app : entriesOf(compat)) {
                if (isWinePrefix(app / "pfx")) {
                    found.push_back(app / "pfx");
                }
            }
            collector.note("Steam Proton prefixes under " + shown(compat) + ": " +
                           (isDirectory(compat) ? std::to_string(found.size()) + " prefix(es)"
                                                : std::string("no such folder")));
            for (const auto& prefix : found) {
                collector.add(prefix, WinePrefixSource::Proton, compat);
            }
        }
    }
}

}  // namespace

bool isWinePrefix(const fs::path& folder) {
    return isRegularFile(folder / "system.reg") || isRegularFile(folder / "user.reg");
}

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
        case WinePrefixSource::Umu:
            return "umu";
        case WinePrefixSource::Faugus:
            return "Faugus Launcher";
        case WinePrefixSource::PlayOnLinux:
            return "PlayOnLinux";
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
    addBottles(collector, platform::localDataFolder() / "bottles", WinePrefixSource::Bottles, home);
    addBottles(collector, home / kBottlesFlatpakData / "bottles", WinePrefixSource::BottlesFlatpak,
               home);
    addHeroic(collector, home);
    collector.addPrefixesIn(home / "Games" / "umu", WinePrefixSource::Umu, "umu prefixes folder");
    collector.addPrefixesIn(home / "Faugus", WinePrefixSource::Faugus,
                            "Faugus Launcher prefixes folder");
    collector.addPrefixesIn(home / ".PlayOnLinux" / "wineprefix", WinePrefixSource::PlayOnLinux,
                            "PlayOnLinux prefixes folder");
    if (withProton) {
        addProton(collector);
    }
    return collector.take();
}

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
