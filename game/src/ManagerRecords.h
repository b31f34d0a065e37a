#pragma once

// What the Linux game managers record about their Wine prefixes, read from the bytes of
// their own settings files: Lutris and Bottles write YAML (PyYAML's safe_dump, so text
// outside ASCII comes as "\uXXXX" escapes and long values are folded over lines), Heroic
// writes JSON. Each reader takes one whole file and returns the one setting it looks for,
// as written: a path is not checked here. A file that is not a YAML or JSON document, or
// holds the setting in another shape (a list, a map, a number), yields nothing. None of
// them raises.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace game::records {

// The largest settings file read; theirs are a few kilobytes.
inline constexpr std::size_t kMaxRecordBytes = 64 * 1024;

// Lutris' system.yml and runners/<runner>.yml: "game_path" of the "system" map, the
// folder new games are installed in.
std::optional<std::string> lutrisGamePath(std::string_view yaml);

// Lutris' record of one game, games/<slug>-<id>.yml: "prefix" and "exe" of the "game" map.
// A Wine game records its prefix; an older record may hold only the executable, whose
// prefix is then one of the folders above it.
struct LutrisGame {
    std::optional<std::string> prefix;
    std::optional<std::string> exe;
};
LutrisGame lutrisGame(std::string_view yaml);

// Bottles' data.yml: "custom_bottles_path", the folder that replaces its bottles folder.
std::optional<std::string> bottlesCustomPath(std::string_view yaml);

// Bottles' placeholder.yml, left in the bottles folder for a bottle made elsewhere: "Path",
// the bottle's own folder.
std::optional<std::string> bottlesPlaceholderPath(std::string_view yaml);

// Heroic's config.json, its "defaultSettings" object.
struct HeroicSettings {
    // Where new prefixes go, one folder per game: "defaultWinePrefixDir" (today's name),
    // then "defaultWinePrefix" (the name before 2026), those that are set, in this order.
    std::vector<std::string> prefixFolders;
    // "winePrefix": the prefix of games that have none of their own.
    std::optional<std::string> sharedPrefix;
};
HeroicSettings heroicSettings(std::string_view json);

// Heroic's GamesConfig/<app>.json: "winePrefix" of the object named `app`.
std::optional<std::string> heroicGamePrefix(std::string_view json, std::string_view app);

}  // namespace game::records
