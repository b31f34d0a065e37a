// Hostile or broken files where the settings, the library list and the Wine registry are
// read: every reader must give its empty result (or false) promptly, never crash or hang.

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <random>

#include "FixtureHome.h"
#include "game/GameDiscovery.h"
#include "game/ProfileFile.h"
#include "game/SettingsStore.h"
#include "game/SteamDiscovery.h"
#ifndef _WIN32
#include "game/RegistryReader.h"
#endif

namespace gametest {
namespace {

using game::GameEdition;

class BadInputTest : public FixtureHome {
protected:
    fs::path settings() const { return base_ / "data" / "VESK2" / "user.ini"; }
    fs::path steamRoot() const { return home_ / ".local" / "share" / "Steam"; }
    fs::path libraryList() const { return steamRoot() / "steamapps" / "libraryfolders.vdf"; }
    fs::path prefix() const { return home_ / ".wine"; }

    // Every reader of this subsystem, over whatever the fixture home holds now.
    void readEverything() {
        EXPECT_EQ(game::loadGamePath(settings(), GameEdition::Steam), fs::path());
        EXPECT_EQ(game::loadGamePath(settings(), GameEdition::Quilla), fs::path());
        EXPECT_EQ(game::findSteamGameDirectory(), fs::path());
        EXPECT_EQ(game::findSteamGameInLibraries(steamRoot()), fs::path());
        EXPECT_EQ(game::findLauncherGameDirectory(), fs::path());
#ifndef _WIN32
        for (const auto root :
             {game::RegistryRoot::LocalMachine, game::RegistryRoot::CurrentUser}) {
            EXPECT_EQ(game::readRegistryString(root, "SOFTWARE\\dremix\\V2_WW_L_GA_QUILLA",
                                               "BaseDir", game::kKeyWow64_32Key),
                      "");
        }
#endif
    }

    void writeEverywhere(const std::string& bytes) {
        for (const fs::path& file : {settings(), libraryList()}) {
            writeFile(file, bytes);
        }
#ifndef _WIN32
        for (const fs::path& file : {prefix() / "system.reg", prefix() / "user.reg"}) {
            writeFile(file, bytes);
        }
#endif
    }

    static std::string garbage(std::size_t size, unsigned seed) {
        std::mt19937 random(seed);
        std::string bytes(size, '\0');
        for (auto& byte : bytes) {
            byte = static_cast<char>(random() & 0xFF);
        }
        return bytes;
    }
};

TEST_F(BadInputTest, BinaryGarbage) {
    for (unsigned seed = 1; seed <= 8; ++seed) {
        std::string bytes = garbage(64 * 1024, seed);
        if (seed % 2 == 0) {
            bytes.replace(0, 2, "\xFF\xFE");  // garbage that claims to be UTF-16
        }
        writeEverywhere(bytes);
        readEverything();
    }
#ifndef _WIN32
    // Garbage with the right headers and plausible lines.
    const std::string header =
        "WINE REGISTRY Version 2\n[Software\\\\Wow6432Node\\\\dremix\\\\"
        "V2_WW_L_GA_QUILLA]\n\"BaseDir\"=";
    for (const std::string& tail : {std::string("\"\\x"), std::string("hex(2):4"),
                                    std::string("str(2):\"\\"), std::string("\"\\777\\xffff\"")}) {
        writeFile(prefix() / "system.reg", header + tail);
        readEverything();
    }
#endif
}

TEST_F(BadInputTest, InvalidTextInValues) {
    const fs::path game = makeGameFolder(base_ / "g");
    // An overlong "/" (C0 AF) must not be read as a path separator anywhere.
    writeFile(settings(), "\xFF\xFE" + utf16le(u"[Steam]\r\nPath=") + std::string("\x00\xDC", 2) +
                              utf16le(u"\r\n"));
    writeFile(libraryList(), "\"path\" \"\xC0\xAF" + game.string() + "\"\n");
#ifndef _WIN32
    writeFile(prefix() / "system.reg",
              "WINE REGISTRY Version 2\n[Software\\\\Wow6432Node\\\\"
              "dremix\\\\V2_WW_L_GA_QUILLA]\n\"BaseDir\"=\"C:\xC0\xAF\"\n");
#endif
    readEverything();
}

TEST_F(BadInputTest, HugeAndTruncatedFiles) {
    const fs::path game = makeGameFolder(base_ / "g");
    // Larger than the settings reader takes: nothing is loaded and nothing is written.
    std::string huge = "[Steam]\nPath=" + game.string() + "\n" + std::string(17 << 20, ';');
    writeFile(settings(), huge);
    EXPECT_EQ(game::loadGamePath(settings(), GameEdition::Steam), fs::path());
    EXPECT_FALSE(game::saveGamePath(settings(), GameEdition::Quilla, game));
    EXPECT_EQ(fs::file_size(settings()), huge.size());

    // A UTF-16 file cut in the middle of a unit still reads, but is not written over.
    const std::string truncated =
        "\xFF\xFE" + utf16le(u"[Steam]\r\nPath=" + game.u16string() + u"\r\n") + "[";
    writeFile(settings(), truncated);
    EXPECT_EQ(game::loadGamePath(settings(), GameEdition::Steam), game);
    EXPECT_FALSE(game::saveGamePath(settings(), GameEdition::Quilla, game));
    EXPECT_EQ(readFile(settings()), truncated);

    // A line of several megabytes is passed over; the lines after it still count.
    fs::create_directories(steamRoot() / "steamapps");
    writeFile(libraryList(),
              "\"1\" \"/" + std::string(3 << 20, 'x') + "\"\n\"2\" \"" + vdfText(game) + "\"\n");
    const auto libraries = game::steamLibraryCandidates(steamRoot());
    EXPECT_EQ(libraries, (std::vector<fs::path>{steamRoot(), game}));
}

// FIFOs and permission bits of POSIX.
#ifndef _WIN32
TEST_F(BadInputTest, FifosAndFoldersInPlaceOfFilesDoNotBlock) {
    const auto started = std::chrono::steady_clock::now();
    for (const fs::path& file : {settings(), libraryList(), prefix() / "system.reg"}) {
        fs::create_directories(file.parent_path());
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0) << file;
    }
    fs::create_directories(prefix() / "user.reg");
    readEverything();
    EXPECT_FALSE(game::saveGamePath(settings(), GameEdition::Steam, base_));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST_F(BadInputTest, UnreadableFolders) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind root";
    }
    const fs::path game = makeGameFolder(base_ / "g");
    writeFile(settings(), "[Steam]\nPath=" + game.string() + "\n");
    writeFile(libraryList(), "\"path\" \"" + game.string() + "\"\n");
    writeFile(prefix() / "system.reg", "WINE REGISTRY Version 2\n");
    for (const fs::path& folder : {settings().parent_path(), steamRoot() / "steamapps", prefix()}) {
        fs::permissions(folder, fs::perms::none);
    }
    EXPECT_EQ(game::loadGamePath(settings(), GameEdition::Steam), fs::path());
    EXPECT_FALSE(game::saveGamePath(settings(), GameEdition::Quilla, game));
    EXPECT_EQ(game::findSteamGameDirectory(), fs::path());
    EXPECT_EQ(game::findLauncherGameDirectory(), fs::path());
}

#endif

}  // namespace
}  // namespace gametest
