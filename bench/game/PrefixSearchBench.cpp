// Finding the game runs on the UI thread when the window opens or the edition changes, so
// a home full of Wine prefixes must not stall it. The home here holds 300 prefixes across
// the managers, each recorded where the manager records it:
//
//   Lutris   90  games/*.yml records (60 in ~/Games, 30 in the games folder of system.yml)
//   Bottles  60  50 in its bottles folder, 10 made elsewhere with a placeholder.yml
//   Heroic   60  GamesConfig/*.json records, half of them Proton prefixes (pfx)
//   umu 20, Faugus Launcher 20, PlayOnLinux 20, Steam's Proton prefixes 30
//
// Every prefix has the registry files of a fresh win64 prefix in size (system.reg 1.3 MB,
// user.reg 100 KB; hard links to one pair, so the page cache holds them once). The game is
// recorded in the prefix searched last, so finding it reads every registry file.
//
// BM_ListPrefixes: the prefix search alone (what vesk2-probe wine-prefixes does).
// BM_FindLauncherGame: the launcher edition's whole search, registry files included.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "game/GameDiscovery.h"
#include "game/WinePrefixSearch.h"

namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// Keys and values in the shape Wine writes them, to about `bytes`.
std::string registryText(std::size_t bytes, const char* root) {
    std::string text = std::string("WINE REGISTRY Version 2\n;; All keys relative to ") + root +
                       "\n\n#arch=win64\n\n";
    for (int key = 0; text.size() < bytes; ++key) {
        text += "[Software\\\\Classes\\\\CLSID\\\\{" + std::to_string(100000000 + key) +
                "-0000-0000-C000-000000000046}\\\\InprocServer32] 1700000000\n"
                "#time=1da2b3c4d5e6f70\n@=\"C:\\\\windows\\\\system32\\\\ole32.dll\"\n"
                "\"ThreadingModel\"=\"Both\"\n\n";
    }
    return text;
}

class Home {
public:
    Home() {
        std::string pattern = (fs::temp_directory_path() / "vesk2-bench-home-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        base_ = pattern;
        home_ = base_ / "home";
        ::setenv("HOME", home_.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home_ / ".local/share").c_str(), 1);
        ::unsetenv("WINEPREFIX");
        write(base_ / "system.reg", registryText(1300 * 1024, "\\\\Machine"));
        write(base_ / "user.reg", registryText(100 * 1024, "\\\\User\\\\S-1-5-21-0-0-0-1000"));

        const fs::path lutris = home_ / ".config/lutris";
        write(lutris / "system.yml",
              "system:\n  game_path: " + (base_ / "游戏 库").string() + "\n");
        for (int i = 0; i < 90; ++i) {
            const fs::path prefix =
                (i < 60 ? home_ / "Games" : base_ / "游戏 库") / ("game-" + std::to_string(i));
            addPrefix(prefix);
            write(lutris / "games" / ("game-" + std::to_string(i) + ".yml"),
                  "game:\n  arch: win64\n  exe: " + (prefix / "drive_c/game.exe").string() +
                      "\n  prefix: " + prefix.string() + "\nrunner: wine\nsystem: {}\n");
        }
        const fs::path bottles = home_ / ".local/share/bottles";
        write(bottles / "data.yml", "funding_dialog_dismissed: false\npersonal_repositories: {}\n");
        for (int i = 0; i < 60; ++i) {
            const std::string name = "瓶子-" + std::to_string(i);
            if (i < 50) {
                addPrefix(bottles / "bottles" / name);
            } else {
                addPrefix(base_ / "elsewhere" / name);
                write(bottles / "bottles" / name / "placeholder.yml",
                      "Path: " + (base_ / "elsewhere" / name).string() + "\n");
            }
        }
        const fs::path heroic = home_ / ".config/heroic";
        write(heroic / "config.json", R"({"defaultSettings": {"defaultWinePrefixDir": ")" +
                                          (home_ / "Games/Heroic/Prefixes").string() +
                                          R"("}, "version": "v0"})");
        for (int i = 0; i < 60; ++i) {
            const std::string app = "app" + std::to_string(i);
            const fs::path prefix = home_ / "Games/Heroic/Prefixes" / ("ゲーム " + app);
            addPrefix(i % 2 == 0 ? prefix : prefix / "pfx");
            write(heroic / "GamesConfig" / (app + ".json"),
                  "{\"" + app + "\": {\"winePrefix\": \"" + prefix.string() +
                      "\"}, \"version\": \"v0\", \"explicit\": true}");
        }
        for (int i = 0; i < 20; ++i) {
            addPrefix(home_ / "Games/umu" / ("umu-" + std::to_string(i)));
            addPrefix(home_ / "Faugus" / ("게임 " + std::to_string(i)));
            addPrefix(home_ / ".PlayOnLinux/wineprefix" / ("game " + std::to_string(i)));
        }
        const fs::path steam = home_ / ".local/share/Steam";
        write(steam / "steamapps/libraryfolders.vdf",
              "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + steam.string() +
                  "\"\n\t}\n}\n");
        for (int i = 0; i < 30; ++i) {
            addPrefix(steam / "steamapps/compatdata" / std::to_string(3000000000 + i) / "pfx",
                      i == 29);
        }
    }

    ~Home() {
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }

    int prefixes() const { return prefixes_; }

private:
    // A prefix whose registry files are links to the shared pair; the last one records the
    // launcher's game folder instead.
    void addPrefix(const fs::path& prefix, bool holdsGame = false) {
        fs::create_directories(prefix / "drive_c");
        fs::create_directories(prefix / "dosdevices");
        fs::create_symlink("../drive_c", prefix / "dosdevices" / "c:");
        fs::create_hard_link(base_ / "user.reg", prefix / "user.reg");
        if (holdsGame) {
            write(prefix / "system.reg",
                  registryText(1300 * 1024, "\\\\Machine") +
                      "[Software\\\\Wow6432Node\\\\dremix\\\\V2_WW_L_GA_QUILLA] 1700000000\n"
                      "\"BaseDir\"=\"C:\\\\Games\\\\VESK2\"\n");
            write(prefix / "drive_c/Games/VESK2/VESK2.exe", "MZ");
        } else {
            fs::create_hard_link(base_ / "system.reg", prefix / "system.reg");
        }
        ++prefixes_;
    }

    fs::path base_;
    fs::path home_;
    int prefixes_ = 0;
};

const Home& home() {
    static const Home instance;
    return instance;
}

void BM_ListPrefixes(benchmark::State& state) {
    state.counters["prefixes"] = home().prefixes();
    std::size_t found = 0;
    for (auto _ : state) {
        found = game::candidateWinePrefixes(true).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = static_cast<double>(found);
}

void BM_FindLauncherGame(benchmark::State& state) {
    state.counters["prefixes"] = home().prefixes();
    for (auto _ : state) {
        const auto game = game::findGameDirectory(game::GameEdition::Quilla);
        if (game.empty()) {
            state.SkipWithError("the game was not found");
            break;
        }
        benchmark::DoNotOptimize(game);
    }
}

BENCHMARK(BM_ListPrefixes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindLauncherGame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
