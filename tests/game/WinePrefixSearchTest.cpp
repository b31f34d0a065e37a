/*
 * Tests the Wine prefix search. Prefixes are gathered in a fixed order: the WINEPREFIX variable,
 * ~/.wine, then each manager's own records and folders (Lutris, Bottles, Heroic, umu, Faugus,
 * PlayOnLinux), then Steam's Proton prefixes. The game is taken from the first prefix whose
 * registry BaseDir names an acceptable folder. makePrefix builds a minimal prefix with a c: drive
 * link and both registry files. The writer helpers produce manager settings in each manager's own
 * format, so candidateWinePrefixes, findLauncherGameDirectory, findGameDirectory and
 * describeGameDiscovery parse them as they would in use. Looped cases remove base_ and recreate
 * home_ so earlier prefixes cannot win later cases.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "FixtureHome.h"
#include "game/GameDiscovery.h"
#include "game/SteamDiscovery.h"
#include "game/WinePrefixSearch.h"
#include "platform/TextCodec.h"

namespace gametest {
namespace {

using game::WinePrefixSource;

// Fixture accessors place the Lutris games folder, Bottles and the Heroic prefixes under base_,
// and the per-user Flatpak, Steam and settings places under home_.
class WinePrefixSearchTest : public FixtureHome {
protected:
    // A Wine prefix with c: -> ../drive_c. With a non-empty `baseDir`, system.reg records it
    // as the launcher's BaseDir; with `makeGame`, C:\Games\VESK2 is an acceptable game
    // folder. Returns the game folder's real path.
    static fs::path makePrefix(const fs::path& prefix,
                               const std::string& baseDir = "C:\\\\Games\\\\VESK2",
                               bool makeGame = true) {
        // dosdevices/c: links relatively to ../drive_c, so drive C resolves inside the prefix
        // wherever the prefix is.
        fs::create_directories(prefix / "drive_c");
        fs::create_directories(prefix / "dosdevices");
        fs::create_symlink("../drive_c", prefix / "dosdevices" / "c:");
        // The header matches a Wine registry file. The BaseDir key is written only when baseDir is
        // non-empty, so passing an empty string gives a prefix without the value.
        std::string body = "WINE REGISTRY Version 2\n#arch=win64\n\n";
        if (!baseDir.empty()) {
            // Backslashes are doubled because .reg files escape them. The default
            // "C:\\\\Games\\\\VESK2" in source is C:\\Games\\VESK2 in the file, read as
            // C:\Games\VESK2, which maps through c: to drive_c/Games/VESK2.
            body += "[Software\\\\Wow6432Node\\\\dremix\\\\V2_WW_L_GA_QUILLA] 1\n\"BaseDir\"=\"" +
                    baseDir + "\"\n";
        }
        writeFile(prefix / "system.reg", body);
        writeFile(prefix / "user.reg", "WINE REGISTRY Version 2\n#arch=win64\n");
        // canonical resolves drive_c, so the returned path matches what discovery reports after
        // following links. It is computed even when makeGame is false, for cases that expect the
        // folder to be missing.
        const fs::path game = fs::canonical(prefix / "drive_c") / "Games" / "VESK2";
        if (makeGame) {
            makeGameFolder(game);
        }
        return game;
    }

    fs::path lutrisGames() const { return base_ / "lutris-games"; }
    fs::path bottles() const { return base_ / "data" / "bottles" / "bottles"; }
    fs::path flatpakBottles() const {
        return home_ / ".var/app/com.usebottles.bottles/data/bottles/bottles";
    }
    fs::path heroicPrefixes() const { return base_ / "heroic-prefixes"; }
    fs::path steamRoot() const { return home_ / ".local" / "share" / "Steam"; }

    void writeLutrisSettings(const std::string& yaml) {
        writeFile(home_ / ".config" / "lutris" / "system.yml", yaml);
    }
    void writeHeroicSettings(const std::string& json) {
        writeFile(home_ / ".config" / "heroic" / "config.json", json);
    }
    // Points Lutris at lutrisGames and Heroic at heroicPrefixes. It also makes a native Steam root
    // whose list names only itself, so Proton prefixes under that root are searched.
    void pointManagersAtFixtureFolders() {
        writeLutrisSettings("system:\n  game_path: " + lutrisGames().string() + "\n");
        writeHeroicSettings("{\"defaultSettings\": {\"defaultWinePrefix\": \"" +
                            heroicPrefixes().string() + "\", \"language\": \"en\"}}");
        fs::create_directories(steamRoot() / "steamapps");
        writeFile(steamRoot() / "steamapps" / "libraryfolders.vdf",
                  "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + steamRoot().string() +
                      "\"\n\t}\n}\n");
    }
    // Proton prefixes live at steamapps/compatdata/<id>/pfx under the Steam root.
    fs::path protonPrefix(const std::string& id) const {
        return steamRoot() / "steamapps" / "compatdata" / id / "pfx";
    }
    fs::path lutrisSettings() const { return home_ / ".config" / "lutris"; }
    fs::path heroicSettings() const { return home_ / ".config" / "heroic"; }

    // Text as PyYAML's safe_dump writes it for Lutris and Bottles: ASCII as it is, anything
    // else as \uXXXX or \UXXXXXXXX escapes between double quotes.
    static std::string pyYaml(const fs::path& path) {
        // A path that is not valid UTF-8, or whose UTF-16 units are all below 0x80, is returned as
        // is, with no quotes.
        const std::string text = path.string();
        const auto units = platform::text::utf8ToUtf16(text);
        if (!units ||
            std::all_of(units->begin(), units->end(), [](char16_t u) { return u < 0x80; })) {
            return text;
        }
        std::string out = "\"";
        for (std::size_t i = 0; i < units->size(); ++i) {
            char32_t code = (*units)[i];
            // A high surrogate joins the next unit into one code point. D83D DE00 gives 0x10000 +
            // (0x3D << 10) + 0x200 = 0x1F600, written as \U0001F600. The ++i consumes the low
            // surrogate so it is not escaped again on its own.
            if (code >= 0xD800 && code <= 0xDBFF) {
                code = 0x10000 + ((code - 0xD800) << 10) + ((*units)[++i] - 0xDC00);
            }
            char escape[16];
            // ASCII inside a quoted value is copied as is, matching the dumper's output for mixed
            // text.
            if (code < 0x80) {
                out.push_back(static_cast<char>(code));
                continue;
            }
            std::snprintf(escape, sizeof escape, code <= 0xFFFF ? "\\u%04X" : "\\U%08X",
                          static_cast<unsigned>(code));
            out += escape;
        }
        return out + "\"";
    }

    // A Lutris record of a Wine game, as Lutris writes it.
    static void writeLutrisGame(const fs::path& settings, const std::string& name,
                                const fs::path& prefix) {
        // The record stores the exe inside the prefix's drive_c and the prefix itself, both
        // through pyYaml. Discovery can therefore use the prefix key or climb from the exe.
        writeFile(settings / "games" / (name + ".yml"),
                  "game:\n  arch: win64\n  exe: " + pyYaml(prefix / "drive_c/QUILLA/Launcher.exe") +
                      "\n  prefix: " + pyYaml(prefix) +
                      "\nname: VESK2\nrunner: wine\nsystem: {}\nwine:\n  version: "
                      "lutris-GE-Proton8-26-x86_64\n");
    }

    // A Heroic record of a game, as Heroic writes it.
    static void writeHeroicGame(const fs::path& settings, const std::string& app,
                                const fs::path& prefix) {
        // Heroic keeps one JSON file per app in GamesConfig, keyed by the app name. winePrefix
        // here is the folder above a Proton pfx.
        writeFile(settings / "GamesConfig" / (app + ".json"),
                  "{\n  \"" + app +
                      "\": {\n    \"autoInstallDxvk\": true,\n    \"winePrefix\": \"" +
                      prefix.string() +
                      "\",\n    \"wineVersion\": {\"type\": \"proton\"}\n  },\n"
                      "  \"version\": \"v0\",\n  \"explicit\": true\n}");
    }
};

// Every manager's place in the documented order: its own records first, then its folders;
// inside a folder, names in order.
TEST_F(WinePrefixSearchTest, PrefixesComeInTheDocumentedOrder) {
    // Every manager gets at least one prefix, several with names outside ASCII, so the whole order
    // is checked in one list.
    pointManagersAtFixtureFolders();
    const fs::path environment = base_ / "env-prefix";
    setVariable("WINEPREFIX", environment.string());
    makePrefix(environment);
    makePrefix(home_ / ".wine");
    const fs::path lutrisRecorded = base_ / "玩家 游戏" / "苍澜之冠2 😀";
    makePrefix(lutrisRecorded);
    writeLutrisGame(lutrisSettings(), "vesk2-quilla-1", lutrisRecorded);
    makePrefix(lutrisGames() / "zeta");
    makePrefix(lutrisGames() / "alpha");
    // A folder without the prefix layout must not appear among the candidates.
    fs::create_directories(lutrisGames() / "not-a-prefix");
    makePrefix(home_ / "Games" / "gamma" / "prefix");  // ~/Games stays searched
    makePrefix(bottles() / "Games");
    makePrefix(flatpakBottles() / "Gaming");
    const fs::path heroicRecorded = base_ / "ゲーム" / "Quilla";
    makePrefix(heroicRecorded / "pfx");  // a Proton prefix
    writeHeroicGame(heroicSettings(), "Quilla", heroicRecorded);
    makePrefix(heroicPrefixes() / "VESK2" / "pfx");
    makePrefix(heroicPrefixes() / "default");
    // umu's pfx links to its own folder. The candidate expected is the folder, not the link.
    makePrefix(home_ / "Games" / "umu" / "umu-default");
    fs::create_directory_symlink(".", home_ / "Games" / "umu" / "umu-default" / "pfx");
    makePrefix(home_ / "Faugus" / "게임 폴더");
    makePrefix(home_ / ".PlayOnLinux" / "wineprefix" / "VESK2");
    // The Proton prefix under the fixture Steam root. It is the only entry dropped when Proton
    // prefixes are not asked for.
    makePrefix(protonPrefix("3000000000"));
    // A link to a prefix already listed is searched once.
    fs::create_symlink(lutrisGames() / "alpha", bottles() / "alias");

    // Within Lutris, the recorded prefix comes first, then lutrisGames in name order (alpha before
    // zeta), then ~/Games. The bottles alias to alpha is absent because alpha is already listed.
    const std::vector<std::pair<fs::path, WinePrefixSource>> expected = {
        {environment, WinePrefixSource::Environment},
        {home_ / ".wine", WinePrefixSource::DefaultPrefix},
        {lutrisRecorded, WinePrefixSource::Lutris},
        {lutrisGames() / "alpha", WinePrefixSource::Lutris},
        {lutrisGames() / "zeta", WinePrefixSource::Lutris},
        {home_ / "Games" / "gamma" / "prefix", WinePrefixSource::Lutris},
        {bottles() / "Games", WinePrefixSource::Bottles},
        {flatpakBottles() / "Gaming", WinePrefixSource::BottlesFlatpak},
        {heroicRecorded / "pfx", WinePrefixSource::Heroic},
        {heroicPrefixes() / "VESK2" / "pfx", WinePrefixSource::Heroic},
        {heroicPrefixes() / "default", WinePrefixSource::Heroic},
        {home_ / "Games" / "umu" / "umu-default", WinePrefixSource::Umu},
        {home_ / "Faugus" / "게임 폴더", WinePrefixSource::Faugus},
        {home_ / ".PlayOnLinux" / "wineprefix" / "VESK2", WinePrefixSource::PlayOnLinux},
        {protonPrefix("3000000000"), WinePrefixSource::Proton},
    };
    // Passing true includes Steam Proton prefixes. The check at the end shows that false gives one
    // fewer, the Proton entry.
    const auto prefixes = game::candidateWinePrefixes(true);
    ASSERT_EQ(prefixes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(prefixes[i].path, expected[i].first) << i;
        EXPECT_EQ(prefixes[i].source, expected[i].second) << i;
    }
    // origin records where a candidate came from. For the Lutris record, that is its .yml file.
    EXPECT_EQ(prefixes[2].origin, lutrisSettings() / "games" / "vesk2-quilla-1.yml");
    EXPECT_EQ(game::candidateWinePrefixes(false).size(), expected.size() - 1) << "no Proton";
}

// Which prefix's game is found: the first prefix in order whose BaseDir gives an acceptable
// game folder; unusable prefixes and broken manager settings are passed over.
TEST_F(WinePrefixSearchTest, FirstPrefixWithAUsableBaseDirWins) {
    struct Case {
        const char* name;
        // arrange builds the case's prefixes and returns the game folder expected, or an empty
        // path when none should be found.
        std::function<fs::path()> arrange;  // returns the expected game
    };
    const Case cases[] = {
        {"~/.wine without the value, Lutris game found",
         [this] {
             // With an empty baseDir there is no BaseDir value, so ~/.wine, which WINEPREFIX also
             // names, gives nothing and Lutris is reached.
             makePrefix(home_ / ".wine", "");
             return makePrefix(lutrisGames() / "vesk2");
         }},
        {"Lutris before Bottles",
         [this] {
             makePrefix(bottles() / "A");
             return makePrefix(lutrisGames() / "vesk2");
         }},
        {"native Bottles before the Flatpak's",
         [this] {
             makePrefix(flatpakBottles() / "A");
             return makePrefix(bottles() / "B");
         }},
        {"Flatpak Bottles alone", [this] { return makePrefix(flatpakBottles() / "A"); }},
        {"BaseDir naming a deleted folder is passed over, Heroic found",
         [this] {
             // Here BaseDir names C:\Games\VESK2, but makeGame false leaves that folder unmade.
             // The Bottles BaseDir is on D:, which has no drive link in these prefixes. Both are
             // passed over for Heroic.
             makePrefix(lutrisGames() / "vesk2", "C:\\\\Games\\\\VESK2", false);
             makePrefix(bottles() / "A", "D:\\\\VESK2");
             return makePrefix(heroicPrefixes() / "VESK2" / "pfx");
         }},
        {"Steam Proton last",
         [this] {
             // A Heroic prefix without BaseDir sits before Proton in the order and gives nothing,
             // so the Proton prefix is used.
             makePrefix(heroicPrefixes() / "other", "");
             return makePrefix(protonPrefix("2000000001"));
         }},
        {"WINEPREFIX before ~/.wine",
         [this] {
             makePrefix(home_ / ".wine");
             // WINEPREFIX is moved off ~/.wine, so the environment prefix is searched first and
             // wins even though ~/.wine also holds the game.
             setVariable("WINEPREFIX", (base_ / "env").string());
             return makePrefix(base_ / "env");
         }},
        {"broken Lutris settings: its default games folder",
         [this] {
             // A relative game_path is ignored, and Lutris's default ~/Games is searched, which
             // comes before Bottles.
             writeLutrisSettings("system:\n  game_path: relative/Games\n");
             makePrefix(bottles() / "A");
             return makePrefix(home_ / "Games" / "vesk2");
         }},
        {"Heroic settings that are not JSON: its default prefixes folder",
         [this] {
             // The config is cut off mid-object. Heroic's default ~/Games/Heroic/Prefixes is used
             // instead, ahead of the Proton prefix.
             writeHeroicSettings("{\"defaultSettings\": {\"defaultWinePrefix\": ");
             makePrefix(protonPrefix("1"));
             return makePrefix(home_ / "Games" / "Heroic" / "Prefixes" / "VESK2");
         }},
        {"settings that cannot be read (a FIFO, an oversized file): the defaults",
         [this] {
             fs::remove(home_ / ".config" / "lutris" / "system.yml");
             // Opening a FIFO for reading blocks until a writer appears, so the reader must pass
             // over system.yml. Lutris then falls back to its defaults and lutrisGames is not
             // searched.
             EXPECT_EQ(::mkfifo((home_ / ".config" / "lutris" / "system.yml").c_str(), 0600), 0);
             // The Heroic file is padded past 2 MiB with spaces, 2 * 1024 * 1024 = 2097152 of
             // them. It is expected to be refused, so heroicPrefixes/vesk2 is skipped for Heroic's
             // default folder.
             writeHeroicSettings("{\"defaultSettings\": {\"defaultWinePrefix\": \"" +
                                 heroicPrefixes().string() + "\"}}" +
                                 std::string(2 * 1024 * 1024, ' '));
             makePrefix(lutrisGames() / "vesk2");
             makePrefix(heroicPrefixes() / "vesk2");
             return makePrefix(home_ / "Games" / "Heroic" / "Prefixes" / "vesk2");
         }},
        {"nothing usable anywhere",
         [this] {
             // Neither prefix gives a usable BaseDir, so the expected result is an empty path.
             makePrefix(lutrisGames() / "vesk2", "");
             makePrefix(bottles() / "A", "C:\\\\Games\\\\VESK2", false);
             return fs::path();
         }},
    };
    for (const auto& c : cases) {
        // Removing base_ also takes home_, so each case starts with no prefixes and no settings
        // until they are rewritten below.
        fs::remove_all(base_);
        fs::create_directories(home_);
        // In every case WINEPREFIX names ~/.wine, so the environment prefix is the default prefix
        // unless a case changes the variable.
        setVariable("WINEPREFIX", (home_ / ".wine").string());
        pointManagersAtFixtureFolders();
        const fs::path expected = c.arrange();
        EXPECT_EQ(game::findLauncherGameDirectory(), expected) << c.name;
        // The Quilla edition's lookup must agree with the launcher search in every case.
        EXPECT_EQ(game::findGameDirectory(game::GameEdition::Quilla), expected) << c.name;
    }
}

// Each manager's own records, written as the manager writes them, lead to the prefix that
// holds the game; the folders they name replace or add to the defaults as the manager
// itself takes them. Names are the players' own: Chinese, Japanese, Korean, spaces, a
// character outside the BMP.
TEST_F(WinePrefixSearchTest, EachManagersRecordsLeadToItsPrefix) {
    // The Flatpak places of Lutris, Bottles and Heroic under home_, each read in place of or
    // beside the native one.
    const fs::path flatpakLutris = home_ / ".var/app/net.lutris.Lutris";
    const fs::path bottlesFlatpakData = home_ / ".var/app/com.usebottles.bottles/data/bottles";
    const fs::path heroicFlatpak = home_ / ".var/app/com.heroicgameslauncher.hgl/config/heroic";
    struct Case {
        const char* name;
        std::function<fs::path()> arrange;  // returns the game expected
    };
    const Case cases[] = {
        {"Lutris record in ~/.config/lutris",
         [&] {
             const fs::path prefix = base_ / "玩家" /
                                     "苍澜之冠2 quilla 😀 a name long enough to be "
                                     "folded by the dumper";
             writeLutrisGame(lutrisSettings(), "vesk2-1", prefix);
             return makePrefix(prefix);
         }},
        {"Lutris record in its data folder when ~/.config/lutris is missing",
         [&] {
             // With no ~/.config/lutris, the record in the Lutris data folder is read.
             writeLutrisGame(base_ / "data" / "lutris", "vesk2-2", base_ / "p");
             return makePrefix(base_ / "p");
         }},
        {"Lutris data folder passed over while ~/.config/lutris exists",
         [&] {
             // An existing ~/.config/lutris, even an empty one, hides the data folder's record, so
             // nothing is found.
             fs::create_directories(lutrisSettings());
             writeLutrisGame(base_ / "data" / "lutris", "vesk2-2", base_ / "p");
             makePrefix(base_ / "p");
             return fs::path();
         }},
        {"Lutris Flatpak record",
         [&] {
             writeLutrisGame(flatpakLutris / "data" / "lutris", "vesk2-3", base_ / "게임");
             return makePrefix(base_ / "게임");
         }},
        {"Lutris record naming the prefix under ~",
         [&] {
             // A prefix starting with ~ is expanded against home_, including the space in the
             // folder name.
             writeFile(lutrisSettings() / "games" / "vesk2-4.yml",
                       "game:\n  prefix: ~/Wine Games/VESK2\nrunner: wine\n");
             return makePrefix(home_ / "Wine Games" / "VESK2");
         }},
        {"Lutris record naming only the executable, its prefix in pfx above it",
         [&] {
             // Only exe is recorded. The prefix is expected at the pfx folder above its drive_c.
             writeFile(
                 lutrisSettings() / "games" / "vesk2-5.yml",
                 "game:\n  exe: " + (base_ / "g" / "pfx/drive_c/QUILLA/Launcher.exe").string() +
                     "\nrunner: wine\n");
             return makePrefix(base_ / "g" / "pfx");
         }},
        {"Lutris runner's games folder, a game's prefix in prefix/",
         [&] {
             // runners/wine.yml sets the games folder for Wine games, and a game's prefix may sit
             // in that game's prefix subfolder.
             writeFile(
                 lutrisSettings() / "runners" / "wine.yml",
                 "system:\n  game_path: " + pyYaml(base_ / "ゲーム") + "\nwine:\n  dxvk: true\n");
             return makePrefix(base_ / "ゲーム" / "vesk2" / "prefix");
         }},
        {"Lutris games folder moved: ~/Games still searched",
         [&] {
             // A configured game_path adds to ~/Games instead of replacing it.
             writeFile(lutrisSettings() / "system.yml",
                       "system:\n  game_path: " + (base_ / "elsewhere").string() + "\n");
             return makePrefix(home_ / "Games" / "vesk2");
         }},
        {"Bottles custom_bottles_path replaces its bottles folder",
         [&] {
             // custom_bottles_path replaces the bottles folder, so the Old bottle under the
             // default folder is not searched.
             writeFile(base_ / "data" / "bottles" / "data.yml",
                       "custom_bottles_path: " + pyYaml(base_ / "数据" / "瓶子") + "\nnotes: {}\n");
             makePrefix(bottles() / "Old");
             return makePrefix(base_ / "数据" / "瓶子" / "VESK2");
         }},
        {"Bottles Flatpak custom_bottles_path",
         [&] {
             writeFile(bottlesFlatpakData / "data.yml",
                       "custom_bottles_path: " + (base_ / "sd card").string() + "\n");
             return makePrefix(base_ / "sd card" / "VESK2");
         }},
        {"Bottles custom_bottles_path that is no folder: its own folder, as Bottles does",
         [&] {
             // A custom path that is no folder sends the search back to Bottles' own bottles
             // folder.
             writeFile(base_ / "data" / "bottles" / "data.yml",
                       "custom_bottles_path: " + (base_ / "unplugged").string() + "\n");
             return makePrefix(bottles() / "VESK2");
         }},
        {"Bottles placeholder of a bottle made elsewhere",
         [&] {
             // placeholder.yml's Path names a bottle stored outside the bottles folder.
             writeFile(bottles() / "VESK2" / "placeholder.yml",
                       "Path: " + pyYaml(base_ / "数据" / "VESK2 😀") + "\n");
             return makePrefix(base_ / "数据" / "VESK2 😀");
         }},
        {"Bottles Flatpak bottle that is a link",
         [&] {
             const fs::path game = makePrefix(base_ / "linked bottle");
             fs::create_directories(bottlesFlatpakData / "bottles");
             // The bottle entry is a directory link, and it is followed to the real prefix.
             fs::create_directory_symlink(base_ / "linked bottle",
                                          bottlesFlatpakData / "bottles" / "VESK2");
             return game;
         }},
        {"Heroic game record naming a Proton prefix",
         [&] {
             // winePrefix names the folder above pfx, so the prefix is found in its pfx child.
             writeHeroicGame(heroicSettings(), "Quilla", base_ / "플레이어" / "苍澜之冠 2");
             return makePrefix(base_ / "플레이어" / "苍澜之冠 2" / "pfx");
         }},
        {"Heroic Flatpak game record",
         [&] {
             writeHeroicGame(heroicFlatpak, "Quilla", base_ / "q");
             return makePrefix(base_ / "q");
         }},
        {"Heroic defaultWinePrefixDir, a prefix per title",
         [&] {
             // defaultWinePrefixDir wins over defaultWinePrefix, and each title gets its own
             // folder under it, here Quilla Launcher.
             writeFile(heroicSettings() / "config.json",
                       R"({"defaultSettings": {"defaultWinePrefixDir": ")" +
                           (base_ / "前缀").string() + R"(", "defaultWinePrefix": "/old"}})");
             return makePrefix(base_ / "前缀" / "Quilla Launcher");
         }},
        {"Heroic before 2026: defaultWinePrefix",
         [&] {
             // With only defaultWinePrefix set, a folder per title, named Quilla, is searched
             // under it.
             writeFile(heroicSettings() / "config.json",
                       R"({"defaultSettings": {"defaultWinePrefix": ")" + (base_ / "old").string() +
                           R"("}})");
             return makePrefix(base_ / "old" / "Quilla");
         }},
        {"umu, whose pfx links to the prefix itself",
         [&] {
             const fs::path game = makePrefix(home_ / "Games" / "umu" / "umu-0");
             // pfx links to the folder itself. The prefix reported is umu-0.
             fs::create_directory_symlink(".", home_ / "Games" / "umu" / "umu-0" / "pfx");
             return game;
         }},
        {"Faugus Launcher", [&] { return makePrefix(home_ / "Faugus" / "苍澜之冠2"); }},
        {"PlayOnLinux, a prefix named in bytes that are not UTF-8",
         [&] { return makePrefix(home_ / ".PlayOnLinux/wineprefix/\xB2\xD4\xC0\xBD VESK2"); }},
    };
    for (const auto& c : cases) {
        // No manager is pointed at fixture folders here, so each case relies only on its own
        // records or the default places.
        fs::remove_all(base_);
        fs::create_directories(home_);
        const fs::path expected = c.arrange();
        EXPECT_EQ(game::findLauncherGameDirectory(), expected) << c.name;
    }
}

// When nothing is found, the description names every manager's file and folder that gave
// no prefix, with the reason, in the order of the search.
TEST_F(WinePrefixSearchTest, DescriptionNamesEachPlaceAndWhyItGaveNothing) {
    // Each file is broken in one way, so its line in the description carries a distinct reason.
    writeFile(lutrisSettings() / "games" / "broken.yml", "game: [\n");
    // An exe outside any prefix layout, so no prefix folder is found above it.
    writeFile(lutrisSettings() / "games" / "native.yml", "game:\n  exe: /usr/games/x\n");
    writeLutrisGame(lutrisSettings(), "uninstalled", base_ / "卸载");
    // A relative game_path, reported as giving no absolute path.
    writeFile(lutrisSettings() / "system.yml", "system:\n  game_path: Games\n");
    writeFile(base_ / "data" / "bottles" / "data.yml",
              "custom_bottles_path: " + (base_ / "unplugged").string() + "\n");
    writeFile(bottles() / "VESK2" / "placeholder.yml", "Path: /nowhere\n");
    writeFile(heroicSettings() / "GamesConfig" / "Quilla.json", "{\"Quilla\": {");
    writeFile(heroicSettings() / "config.json", "{\"defaultSettings\": {}}");

    struct Place {
        fs::path where;
        std::string reason;
    };
    const Place places[] = {
        {lutrisSettings() / "games" / "broken.yml", "not YAML"},
        {lutrisSettings() / "games" / "native.yml", "no folder above"},
        {lutrisSettings() / "games" / "uninstalled.yml",
         (base_ / "卸载").string() + ", which is no folder"},
        {lutrisSettings() / "system.yml", "no absolute path"},
        {home_ / ".var/app/net.lutris.Lutris/data/lutris", "no such folder"},
        {home_ / "Games", "no such folder"},
        {base_ / "data" / "bottles" / "data.yml", "is no folder"},
        {bottles() / "VESK2" / "placeholder.yml", "no folder holding a bottle"},
        {bottles(), "0 bottle(s)"},
        {home_ / ".var/app/com.usebottles.bottles/data/bottles", "no such folder"},
        {heroicSettings() / "GamesConfig" / "Quilla.json", "not JSON"},
        {heroicSettings() / "config.json", "no defaultWinePrefixDir"},
        {home_ / "Games" / "Heroic" / "Prefixes", "no such folder"},
        {home_ / "Games" / "umu", "no such folder"},
        {home_ / "Faugus", "no such folder"},
        {home_ / ".PlayOnLinux" / "wineprefix", "no such folder"},
        {"Steam Proton prefixes", "no Linux Steam root"},
    };
    // describeGameDiscovery returns text lines. A place matches a line that holds both its path
    // and its reason.
    const auto lines = game::describeGameDiscovery(game::GameEdition::Quilla);
    auto from = lines.begin();
    for (const auto& place : places) {
        // The search resumes at the line matched last, so places must appear in the listed order,
        // and one line may serve two places in a row.
        const auto line = std::find_if(from, lines.end(), [&](const std::string& text) {
            return text.find(place.where.string()) != std::string::npos &&
                   text.find(place.reason) != std::string::npos;
        });
        EXPECT_NE(line, lines.end()) << place.where << ": " << place.reason;
        // A place that is not found leaves from unchanged, so later places are still checked from
        // the last good match.
        from = line == lines.end() ? from : line;
    }
}

// Inside one prefix the machine key still comes before the user key, and a prefix whose
// machine key fails but whose user key works beats a later prefix.
TEST_F(WinePrefixSearchTest, KeyOrderHoldsInsideEachPrefix) {
    pointManagersAtFixtureFolders();
    const fs::path lutrisPrefix = lutrisGames() / "vesk2";
    // BaseDir C:\Deleted names no folder, so this prefix's machine key fails.
    makePrefix(lutrisPrefix, "C:\\\\Deleted");
    const fs::path userGame = fs::canonical(lutrisPrefix / "drive_c") / "User" / "VESK2";
    makeGameFolder(userGame);
    // The user key's BaseDir names a real folder in the same prefix. It must beat the working
    // machine key of the later Bottles prefix A.
    writeFile(lutrisPrefix / "user.reg",
              "WINE REGISTRY Version 2\n#arch=win64\n\n[Software\\\\dremix\\\\V2_WW_L_GA_QUILLA] "
              "1\n\"BaseDir\"=\"C:\\\\User\\\\VESK2\"\n");
    makePrefix(bottles() / "A");
    EXPECT_EQ(game::findLauncherGameDirectory(), userGame);
}

// The games folder line of Lutris' settings, in the forms a line reader must take or leave.
TEST_F(WinePrefixSearchTest, LutrisGamesFolderSetting) {
    // A space in the folder name checks that unquoted values keep it whole.
    const std::string folder = (base_ / "my games").string();
    struct Case {
        const char* name;
        std::string yaml;
        bool usesFolder;
    };
    // Only a game_path inside the system: block counts. Quotes are stripped, and so are an inline
    // comment and CRLF endings. An escape such as \t inside double quotes makes the value refused
    // rather than misread.
    const Case cases[] = {
        {"plain", "system:\n  game_path: " + folder + "\n", true},
        {"among other keys, CRLF, comment",
         "# settings\r\nsystem:\r\n  disable_screen_saver: true\r\n  game_path: " + folder +
             "  # where games go\r\n  gamemode: false\r\n",
         true},
        {"double quoted", "system:\n  game_path: \"" + folder + "\"\n", true},
        {"single quoted", "system:\n  game_path: '" + folder + "'\n", true},
        {"in another block", "wine:\n  game_path: " + folder + "\n", false},
        {"at the top level", "game_path: " + folder + "\n", false},
        {"relative", "system:\n  game_path: my games\n", false},
        {"escapes a line reader cannot undo", "system:\n  game_path: \"" + folder + "\\t\"\n",
         false},
    };
    // Both folders hold a prefix, so which game is found shows whether the setting was taken.
    const fs::path configuredGame = makePrefix(base_ / "my games" / "vesk2");
    const fs::path defaultGame = makePrefix(home_ / "Games" / "vesk2");
    for (const auto& c : cases) {
        writeLutrisSettings(c.yaml);
        EXPECT_EQ(game::findLauncherGameDirectory(), c.usesFolder ? configuredGame : defaultGame)
            << c.name;
    }
}

// A Windows Steam inside a Wine prefix is used when there is no Linux Steam; its library
// list's Windows paths map through the prefix's drives.
TEST_F(WinePrefixSearchTest, WindowsSteamInAPrefix) {
    const fs::path prefix = home_ / ".wine";
    // With no BaseDir, this prefix serves only as the home of a Windows Steam.
    makePrefix(prefix, "");
    const fs::path driveC = fs::canonical(prefix / "drive_c");
    const fs::path steam = driveC / "Program Files (x86)" / "Steam";
    fs::create_directories(steam / "steamapps");
    // SteamPath is lowercase with forward slashes. It must still map, through c:, to the Program
    // Files (x86)/Steam folder as spelled on disk.
    writeFile(prefix / "user.reg",
              "WINE REGISTRY Version 2\n#arch=win64\n\n[Software\\\\Valve\\\\Steam] 1\n"
              "\"SteamPath\"=\"c:/program files (x86)/steam\"\n");
    const fs::path library = base_ / "drive-d" / "SteamLibrary";
    fs::create_directories(library / "steamapps");
    // d: links to drive-d, so D:\SteamLibrary maps there. E: has no drive link, so that entry is
    // dropped.
    fs::create_symlink(base_ / "drive-d", prefix / "dosdevices" / "d:");
    writeFile(
        steam / "steamapps" / "libraryfolders.vdf",
        "\"libraryfolders\"\n{\n\"0\"\n{\n\"path\" \"C:\\\\Program Files (x86)\\\\Steam\"\n}\n"
        "\"1\"\n{\n\"path\" \"D:\\\\SteamLibrary\"\n}\n\"2\"\n{\n\"path\" \"E:\\\\X\"\n}\n}\n");
    const fs::path game = makeGameFolder(library / "steamapps" / "common" / "VESK2");

    auto root = game::findSteamRoot();
    EXPECT_EQ(root.path, steam);
    EXPECT_EQ(root.location, game::SteamRootLocation::WineSteam);
    EXPECT_EQ(root.packaging, game::SteamPackaging::Wine);
    EXPECT_EQ(root.winePrefix, prefix);
    // C:\Program Files (x86)\Steam maps back to the root itself, so the root appears twice, then
    // the D: library.
    EXPECT_EQ(game::steamLibraries(root), (std::vector<fs::path>{steam, steam, library}));
    EXPECT_EQ(game::findGameDirectory(game::GameEdition::Steam), game);

    // The machine key's InstallPath serves when the user has no SteamPath.
    writeFile(prefix / "user.reg", "WINE REGISTRY Version 2\n#arch=win64\n");
    writeFile(prefix / "system.reg",
              "WINE REGISTRY Version 2\n#arch=win64\n\n[Software\\\\Wow6432Node\\\\Valve\\\\Steam] "
              "1\n\"InstallPath\"=\"C:\\\\Program Files (x86)\\\\Steam\"\n");
    EXPECT_EQ(game::findSteamRoot().path, steam);

    // A native Steam, leftovers or not, is searched first; the Windows Steam, whose library
    // holds the game, stays the one in use until the native one holds it too.
    fs::create_directories(steamRoot() / "steamapps");
    EXPECT_EQ(game::findSteamRoot().path, steam);
    // Only after this list file exists is findSteamRoots checked. It reports both roots, the
    // native one first and resolved, the Wine one second.
    writeFile(steamRoot() / "config" / "libraryfolders.vdf", "\"libraryfolders\"\n{\n}\n");
    const auto roots = game::findSteamRoots();
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[0].path, fs::canonical(steamRoot()));
    EXPECT_EQ(roots[1].path, steam);
    EXPECT_EQ(game::findSteamRoot().path, steam);
    EXPECT_EQ(game::findGameDirectory(game::GameEdition::Steam), game);
    // Once the native root's own library holds the game, the native root becomes the one in use.
    const fs::path nativeGame =
        makeGameFolder(fs::canonical(steamRoot()) / "steamapps" / "common" / "VESK2");
    EXPECT_EQ(game::findSteamRoot().path, fs::canonical(steamRoot()));
    EXPECT_EQ(game::findGameDirectory(game::GameEdition::Steam), nativeGame);
}

// An uninstalled native Steam leaves its root behind, with or without its library list,
// next to a working Flatpak or Snap Steam: every root is searched, for the game and for the
// Proton prefixes, and the root whose library holds the game is the one in use.
TEST_F(WinePrefixSearchTest, EveryRootIsSearchedWhenANativeSteamLeftItsFilesBehind) {
    const fs::path flatpak = home_ / ".var/app/com.valvesoftware.Steam/.local/share/Steam";
    const fs::path snap = home_ / "snap/steam/common/.local/share/Steam";
    // Four runs: Flatpak and Snap, each with and without a list left behind in the native root.
    for (const bool leftItsList : {false, true}) {
        for (const fs::path& packaged : {flatpak, snap}) {
            const std::string name = std::string(leftItsList ? "list left, " : "no list, ") +
                                     packaged.filename().string() + " " +
                                     packaged.parent_path().string();
            // Wiping home_ starts each run with only the two roots made just below.
            fs::remove_all(home_);
            fs::create_directories(steamRoot() / "steamapps");
            fs::create_directories(packaged / "steamapps");
            // With no list anywhere and no game, the native root is reported, resolved to its real
            // path.
            EXPECT_EQ(game::findSteamRoot().path, fs::canonical(steamRoot()))
                << name << ": no list anywhere, no game";
            if (leftItsList) {
                // The leftover list names a missing folder, so it cannot hold the game.
                writeFile(steamRoot() / "steamapps" / "libraryfolders.vdf",
                          "\"libraryfolders\"\n{\n\"1\"\n{\n\"path\" \"" +
                              (base_ / "gone").string() + "\"\n}\n}\n");
            }
            writeFile(packaged / "steamapps" / "libraryfolders.vdf", "\"libraryfolders\"\n{\n}\n");
            const fs::path game = makeGameFolder(packaged / "steamapps" / "common" / "VESK2");
            // The game is in the packaged root's library, so that root becomes the one in use.
            EXPECT_EQ(game::findGameDirectory(game::GameEdition::Steam), game) << name;
            const auto root = game::findSteamRoot();
            EXPECT_EQ(root.path, packaged) << name;
            EXPECT_EQ(root.location, game::SteamRootLocation::PackagedSteam) << name;

            // A Proton prefix under the packaged root's compatdata must be searched too, and it
            // gives the Quilla edition's game.
            const fs::path launcherGame =
                makePrefix(packaged / "steamapps" / "compatdata" / "3141592653" / "pfx");
            EXPECT_EQ(game::findGameDirectory(game::GameEdition::Quilla), launcherGame) << name;
        }
    }
}

}  // namespace
}  // namespace gametest
