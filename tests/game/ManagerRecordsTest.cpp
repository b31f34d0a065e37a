// The game managers' records as they write them: Lutris and Bottles through PyYAML's
// safe_dump (text outside ASCII as escapes, long values folded, quotes doubled), Heroic
// through JSON.stringify, and files a person edited by hand.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ManagerRecords.h"

namespace gametest {
namespace {

namespace records = game::records;

// One row of a YAML table: the text handed to the reader, and the path it must give back, where
// std::nullopt means the reader must give nothing; the name is streamed into each failure message
// so the failing row can be told apart.
struct YamlCase {
    const char* name;
    std::string yaml;
    std::optional<std::string> expected;
};

// "system: game_path:" of Lutris' system.yml and runners/wine.yml.
TEST(ManagerRecordsTest, LutrisGamesFolder) {
    // A path counts only as a text value under the top-level mapping "system". The same key in
    // another block or at the top level gives nothing, and so do null, list or malformed values.
    // Text that is not valid YAML as a whole, including tab indentation, gives nothing rather than
    // the key read before the fault.
    const YamlCase cases[] = {
        {"as Lutris writes it: escapes for Japanese and Korean",
         "system:\n  disable_runtime: false\n  game_path: "
         "\"/home/\\u30B2\\u30FC\\u30E0/\\uAC8C\\uC784 \\uD3F4\\uB354\"\n",
         "/home/ゲーム/게임 폴더"},
        {"a long plain value folded over two lines",
         "system:\n  game_path: '/home/deck/Games/a very long folder name with many spaces that "
         "goes past\n    the width: yes'\n",
         "/home/deck/Games/a very long folder name with many spaces that goes past the width: yes"},
        {"edited by hand: raw UTF-8, CRLF, comments, other keys first",
         "# mine\r\nsystem:\r\n  gamemode: true # on\r\n  game_path: /mnt/游戏 库  # games\r\n",
         "/mnt/游戏 库"},
        {"flow style", "{system: {game_path: '/a/it''s'}}", "/a/it's"},
        {"in the runner's block", "wine:\n  game_path: /x\n", std::nullopt},
        {"at the top level", "game_path: /x\n", std::nullopt},
        {"null", "system:\n  game_path: ~\n", std::nullopt},
        {"a list", "system:\n  game_path: [/x]\n", std::nullopt},
        {"system is a list", "system:\n- game_path: /x\n", std::nullopt},
        {"not YAML", "system:\n  game_path: /x\n  - item\n", std::nullopt},
        {"tab indentation YAML forbids", "system:\n\tgame_path: /x\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        // A std::optional compares equal to std::nullopt only when empty, so a row expecting
        // nothing fails if any string, even an empty one, comes back.
        EXPECT_EQ(records::lutrisGamePath(c.yaml), c.expected) << c.name;
    }
}

// lutrisGame reads both exe and prefix from the "game" block of one record.
TEST(ManagerRecordsTest, LutrisGameRecord) {
    // A Wine game's record exactly as Lutris saves it.
    const auto game = records::lutrisGame(
        "game:\n  arch: win64\n  exe: "
        "\"/home/\\u73A9\\u5BB6/Games/vesk2-quilla/drive_c/QUILLA/Launcher.exe\"\n  prefix: "
        "\"/home/\\u73A9\\u5BB6/Games/\\u82CD\\u6F9C\\u4E4B\\u51A02 quilla \\U0001F600 a\\\n"
        "    \\ name long enough to be folded by the dumper\"\nname: VESK2\nrunner: wine\n"
        "system: {}\nwine:\n  version: lutris-GE-Proton8-26-x86_64\n");
    EXPECT_EQ(game.prefix,
              "/home/玩家/Games/苍澜之冠2 quilla 😀 a name long enough to be folded "
              "by the dumper");
    EXPECT_EQ(game.exe, "/home/玩家/Games/vesk2-quilla/drive_c/QUILLA/Launcher.exe");

    // A native game has no prefix; anchors and aliases resolve.
    const auto native = records::lutrisGame("game:\n  exe: /usr/games/x\nrunner: linux\n");
    // Without a prefix key the field is empty rather than an empty string.
    EXPECT_EQ(native.prefix, std::nullopt);
    EXPECT_EQ(native.exe, "/usr/games/x");
    // The anchor &p sits on an unrelated top-level key, and the alias *p under "game" must resolve
    // to its scalar.
    const auto aliased = records::lutrisGame("base: &p /games/p\ngame:\n  prefix: *p\n");
    EXPECT_EQ(aliased.prefix, "/games/p");
}

// Both readers look for one top-level key of a YAML document. A document whose root is a list
// yields nothing.
TEST(ManagerRecordsTest, BottlesSettingsAndPlaceholders) {
    const YamlCase customPaths[] = {
        {"as Bottles writes it",
         "custom_bottles_path: \"/mnt/\\u6570\\u636E/\\u74F6\\u5B50\"\nnotes: {}\n",
         "/mnt/数据/瓶子"},
        {"not set", "notes: {}\nstartup_view: page_list\n", std::nullopt},
        {"a document that is a list", "- custom_bottles_path: /x\n", std::nullopt},
    };
    for (const auto& c : customPaths) {
        EXPECT_EQ(records::bottlesCustomPath(c.yaml), c.expected) << c.name;
    }
    EXPECT_EQ(records::bottlesPlaceholderPath(
                  "Path: \"/mnt/\\u6570\\u636E/\\u74F6\\u5B50/VESK2 \\U0001F600\"\n"),
              "/mnt/数据/瓶子/VESK2 😀");
    // The key must be spelled "Path" exactly, so lowercase "path" gives nothing.
    EXPECT_EQ(records::bottlesPlaceholderPath("path: /lower/case\n"), std::nullopt);
}

// heroicSettings collects candidate prefix folders in order: defaultWinePrefixDir first, then
// defaultWinePrefix. It also reports winePrefix as the shared prefix, skipping empty strings and
// values that are not text.
TEST(ManagerRecordsTest, HeroicSettingsAndGameRecords) {
    struct Case {
        const char* name;
        std::string json;
        std::vector<std::string> folders;
        std::optional<std::string> shared;
    };
    // A document cut off before its closing braces yields no folders at all, not the value already
    // read.
    const Case cases[] = {
        {"today's and the older name, as Heroic writes them",
         R"({"defaultSettings": {"defaultWinePrefixDir": "/home/玩家/Games/Heroic/Prefixes",
             "defaultWinePrefix": "/old/Prefixes",
             "winePrefix": "/home/玩家/Games/Heroic/Prefixes/default"}, "version": "v0"})",
         {"/home/玩家/Games/Heroic/Prefixes", "/old/Prefixes"},
         "/home/玩家/Games/Heroic/Prefixes/default"},
        {"only the name before 2026",
         R"({"defaultSettings": {"defaultWinePrefix": "/p"}})",
         {"/p"},
         std::nullopt},
        {"empty and non-text values",
         R"({"defaultSettings": {"defaultWinePrefixDir": "", "defaultWinePrefix": 7}})",
         {},
         std::nullopt},
        {"defaultSettings is no object", R"({"defaultSettings": ["/p"]})", {}, std::nullopt},
        {"cut short", R"({"defaultSettings": {"defaultWinePrefixDir": "/p")", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto settings = records::heroicSettings(c.json);
        EXPECT_EQ(settings.prefixFolders, c.folders) << c.name;
        EXPECT_EQ(settings.sharedPrefix, c.shared) << c.name;
    }

    // A game record maps each game's name to its own settings object, and heroicGamePrefix reads
    // winePrefix from the object of the name it is given.
    const std::string game = R"({
  "Quilla": {
    "autoInstallDxvk": true,
    "winePrefix": "/home/플레이어/Games/Heroic/Prefixes/苍澜之冠 2",
    "wineVersion": {"bin": "/usr/bin/wine", "name": "Wine Default", "type": "wine"}
  },
  "version": "v0",
  "explicit": true
})";
    EXPECT_EQ(records::heroicGamePrefix(game, "Quilla"),
              "/home/플레이어/Games/Heroic/Prefixes/苍澜之冠 2");
    EXPECT_EQ(records::heroicGamePrefix(game, "Other"), std::nullopt);
    // A JSON null counts as no prefix, the same as a missing key.
    EXPECT_EQ(records::heroicGamePrefix(R"({"Quilla": {"winePrefix": null}})", "Quilla"),
              std::nullopt);
}

// Files no manager writes: larger than any record, or nested deep enough to exhaust a
// recursive parser's stack. Each yields nothing.
TEST(ManagerRecordsTest, OversizedAndDeeplyNestedFilesYieldNothing) {
    // The record itself is valid and ends well before the limit, but the padding comment pushes
    // the whole file past kMaxRecordBytes. Expecting nothing shows that size alone refuses a file,
    // whatever it holds.
    const std::string padded =
        "system:\n  game_path: /x\n# " + std::string(records::kMaxRecordBytes, 'p') + "\n";
    EXPECT_EQ(records::lutrisGamePath(padded), std::nullopt);
    // Trailing whitespace is legal JSON, so only the size can be why no folders come back.
    EXPECT_EQ(records::heroicSettings(R"({"defaultSettings": {"defaultWinePrefix": "/p"}})" +
                                      std::string(records::kMaxRecordBytes, ' '))
                  .prefixFolders.size(),
              0u);

    // 5000 opening brackets, then 5000 closing ones, is a nested sequence in both YAML flow style
    // and JSON. Each reader must give nothing rather than fail.
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    EXPECT_EQ(records::bottlesCustomPath(deep), std::nullopt);
    EXPECT_EQ(records::heroicGamePrefix(deep, "a"), std::nullopt);
}

}  // namespace
}  // namespace gametest
