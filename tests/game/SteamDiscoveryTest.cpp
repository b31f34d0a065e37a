/*
 * Tests how a Steam root and its game are found. findSteamRoot picks a folder holding steamapps
 * from the user's Steam links, the per-user folders or the Flatpak and Snap locations.
 * steamLibraryCandidates turns that root's libraryfolders.vdf into a path list that starts with
 * the root. findSteamGameInLibraries and findSteamGameDirectory walk that list for the first
 * acceptable VESK2 folder. Each test builds its folders under the fixture's home_ and base_ before
 * calling, and looped cases clear that state first so one case's files cannot answer the next.
 */
#include "FixtureHome.h"
#include "game/GameDiscovery.h"
#include "game/SettingsStore.h"
#include "game/SteamDiscovery.h"
#include "platform/PathText.h"

namespace gametest {
namespace {

using namespace std::string_literals;

using game::SteamPackaging;
using game::SteamRootLocation;

// Adds folder-building helpers on top of FixtureHome. nativeRoot and flatpakRoot are the two
// per-user Steam locations under home_ that the discovery code is expected to check.
class SteamDiscoveryTest : public FixtureHome {
protected:
    // A Steam root: a folder holding "steamapps".
    static fs::path makeSteamRoot(const fs::path& root) {
        // A steamapps folder is all these tests need to make a root. No library list is written,
        // so the root's candidates are just the root until a test writes one.
        fs::create_directories(root / "steamapps");
        return root;
    }
    // The game folder a library is expected to hold: <library>/steamapps/common/VESK2.
    static fs::path gameIn(const fs::path& library) {
        return library / "steamapps" / "common" / "VESK2";
    }
    // Overwrites the root's libraryfolders.vdf, so a loop can reuse one root with a fresh list in
    // each case.
    static void writeLibraryList(const fs::path& root, const std::string& text) {
        writeFile(root / "steamapps" / "libraryfolders.vdf", text);
    }
    // The per-user native root under home_, checked once no ~/.steam link gives a usable root.
    fs::path nativeRoot() const { return home_ / ".local" / "share" / "Steam"; }
    fs::path flatpakRoot() const {
        return home_ / ".var" / "app" / "com.valvesoftware.Steam" / ".local" / "share" / "Steam";
    }
};

// ~/.steam/steam is a link, and the root reported must be its target, not the link path. Location
// UserSteam and packaging Native are expected for it.
TEST_F(SteamDiscoveryTest, UserSteamRootIsTheRealPathBehindItsLinks) {
    const fs::path real = makeSteamRoot(base_ / "elsewhere" / "Steam");
    fs::create_directories(home_ / ".steam");
    fs::create_symlink(real, home_ / ".steam" / "steam");
    const auto root = game::findSteamRoot();
    EXPECT_EQ(root.path, real);
    EXPECT_EQ(root.location, SteamRootLocation::UserSteam);
    EXPECT_EQ(root.packaging, SteamPackaging::Native);
}

TEST_F(SteamDiscoveryTest, UserSteamRootSkipsBrokenAndUnfitPlaces) {
    struct Case {
        const char* name;
        void (*arrange)(const fs::path& home, const fs::path& base);
        // An empty expected string selects the no-root outcome: an empty path and location None.
        const char* expected;  // relative to home; empty: no root
    };
    const Case cases[] = {
        {"dangling steam link, root link used",
         [](const fs::path& home, const fs::path&) {
             fs::create_directories(home / ".steam");
             // The steam link points at a path that is never created, so it dangles. The search
             // must go on to ~/.steam/root, which leads to a real root.
             fs::create_symlink(home / "gone", home / ".steam" / "steam");
             makeSteamRoot(home / "steamroot");
             fs::create_symlink(home / "steamroot", home / ".steam" / "root");
         },
         "steamroot"},
        {"looping steam link, default folder used",
         [](const fs::path& home, const fs::path&) {
             fs::create_directories(home / ".steam");
             // The link points at itself, so resolving it cannot end. It has to be skipped, not
             // end the search, leaving the per-user default folder.
             fs::create_symlink(home / ".steam" / "steam", home / ".steam" / "steam");
             makeSteamRoot(home / ".local" / "share" / "Steam");
         },
         ".local/share/Steam"},
        {"link to a folder without steamapps passed over",
         [](const fs::path& home, const fs::path&) {
             fs::create_directories(home / ".steam" / "empty");
             // The link's target exists but lacks steamapps, so it is not a root.
             // ~/.steam/debian-installation is the one expected.
             fs::create_symlink(home / ".steam" / "empty", home / ".steam" / "steam");
             makeSteamRoot(home / ".steam" / "debian-installation");
         },
         ".steam/debian-installation"},
        {"nothing at all", [](const fs::path&, const fs::path&) {}, ""},
    };
    for (const auto& c : cases) {
        // Wiping and recreating home_ keeps the links and folders of the previous case out of this
        // one.
        fs::remove_all(home_);
        fs::create_directories(home_);
        c.arrange(home_, base_);
        const auto root = game::findSteamRoot();
        // *c.expected is false only for an empty string, which maps to an empty path. Otherwise
        // the expected root is home_ joined with the relative text.
        EXPECT_EQ(root.path, *c.expected ? home_ / c.expected : fs::path()) << c.name;
        EXPECT_EQ(root.location,
                  *c.expected ? SteamRootLocation::UserSteam : SteamRootLocation::None)
            << c.name;
    }
}

TEST_F(SteamDiscoveryTest, HomeBehindALinkGivesALinkFreeRoot) {
    // HOME names a link to the real home. The root found must be spelled through realHome, with no
    // link left in the path.
    const fs::path realHome = base_ / "var" / "home" / "deck";
    fs::create_directories(realHome);
    fs::create_symlink(realHome, base_ / "linkedhome");
    setVariable("HOME", (base_ / "linkedhome").string());
    makeSteamRoot(realHome / ".local" / "share" / "Steam");
    EXPECT_EQ(game::findSteamRoot().path, realHome / ".local" / "share" / "Steam");
}

TEST_F(SteamDiscoveryTest, PackagedSteamOnlyWhenTheUserHasNone) {
    // With only the Flatpak root present, it is used and tagged PackagedSteam with Flatpak
    // packaging.
    makeSteamRoot(flatpakRoot());
    auto root = game::findSteamRoot();
    EXPECT_EQ(root.path, flatpakRoot());
    EXPECT_EQ(root.location, SteamRootLocation::PackagedSteam);
    EXPECT_EQ(root.packaging, SteamPackaging::Flatpak);

    // Once a native root exists beside the Flatpak one, the user's native root is preferred.
    makeSteamRoot(nativeRoot());
    EXPECT_EQ(game::findSteamRoot().path, nativeRoot());

    // Removing home_ drops both earlier roots, so only the Snap location can answer. It is tagged
    // Snap.
    fs::remove_all(home_);
    const fs::path snap = makeSteamRoot(home_ / "snap/steam/common/.local/share/Steam");
    root = game::findSteamRoot();
    EXPECT_EQ(root.path, snap);
    EXPECT_EQ(root.packaging, SteamPackaging::Snap);
}

TEST_F(SteamDiscoveryTest, LibraryListIsReadLineByLine) {
    const fs::path root = makeSteamRoot(base_ / "Steam");
    struct Case {
        const char* name;
        std::string list;
        // The paths expected after the root, in the order the list gives them.
        std::vector<fs::path> libraries;  // after the root
    };
    // In the flat old form, the four backslashes in the C++ source are two in the file and are
    // read back as one. The D: entry is dropped because it is not absolute. In the rejected case,
    // a key must be all digits or exactly path, and a value must be absolute, closed on its own
    // line, and free of NUL and a trailing escape. Text after the closing quote is ignored, and an
    // escaped quote becomes a quote. The s suffix keeps the embedded NUL in the std::string.
    const Case cases[] = {
        {"current form",
         "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"/home/deck/.local/share/Steam\"\n"
         "\t\t\"label\"\t\t\"\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"228980\"\t\t\"1234\"\n\t\t}\n\t}\n"
         "\t\"1\"\n\t{\n\t\t\"path\"\t\t\"/run/media/deck/SD\"\n\t}\n}\n",
         {"/home/deck/.local/share/Steam", "/run/media/deck/SD"}},
        {"flat old form with escaped backslashes",
         "\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\t\"1234567\"\n"
         "\t\"ContentStatsID\"\t\t\"-42\"\n\t\"1\"\t\t\"/mnt/Steam\\\\Lib\"\n"
         "\t\"2\"\t\t\"D:\\\\SteamLibrary\"\n}\n",
         {"/mnt/Steam\\Lib"}},
        {"transitional form",
         "\"libraryfolders\"\r\n{\r\n\t\"contentstatsid\"\t\t\"-123\"\r\n\t\"1\"\r\n\t{\r\n"
         "\t\t\"path\"\t\t\"/mnt/games\"\r\n\t}\r\n}\r\n",
         {"/mnt/games"}},
        {"what does not count",
         "\"Path\" \"/capital\"\n\"path\" \"relative/lib\"\n\"1a\" \"/mixed\"\n\"\" \"/empty\"\n"
         "\"3\" \"/unterminated\n\"4\"\n\"/brace-next-line\"\n\"5\" \"/nul\0inside\"\n"
         "\"6\" \"/ends\\\n  \"7\"\t\"/kept\" trailing words\n\"8\" \"/quote\\\"inside\"\n"s,
         {"/kept", "/quote\"inside"}},
        // A Linux folder name is bytes: GBK from a Windows disk, say.
        {"bytes that are not UTF-8 are kept",
         "\"1\" \"/mnt/\xB2\xD4\xC0\xBD \xE5\xBA\x93\"\n",
         {"/mnt/\xB2\xD4\xC0\xBD \xE5\xBA\x93"}},
        {"duplicates kept", "\"path\" \"/a\"\n\"path\" \"/a\"\n", {"/a", "/a"}},
    };
    for (const auto& c : cases) {
        writeLibraryList(root, c.list);
        // Candidates always begin with the root itself, ahead of anything the list names.
        std::vector<fs::path> expected{root};
        expected.insert(expected.end(), c.libraries.begin(), c.libraries.end());
        EXPECT_EQ(game::steamLibraryCandidates(root), expected) << c.name;
    }
}

TEST_F(SteamDiscoveryTest, MissingListOrRootAndUnusableRoots) {
    const fs::path root = makeSteamRoot(base_ / "Steam");
    // With no list file, the root alone is a candidate, and a game in it is still found.
    EXPECT_EQ(game::steamLibraryCandidates(root), std::vector<fs::path>{root});
    makeGameFolder(gameIn(root));
    EXPECT_EQ(game::findSteamGameInLibraries(root), gameIn(root));
    // An empty or relative root gives no candidates and no game.
    EXPECT_TRUE(game::steamLibraryCandidates("").empty());
    EXPECT_TRUE(game::steamLibraryCandidates("relative/Steam").empty());
    EXPECT_EQ(game::findSteamGameInLibraries("relative/Steam"), fs::path());
}

TEST_F(SteamDiscoveryTest, FirstLibraryWithAnAcceptableGameWins) {
    const fs::path root = makeSteamRoot(base_ / "Steam");
    const fs::path emptyGame = base_ / "lib1";
    // The VESK2 folder is created empty, so this library holds no acceptable game and the search
    // must move past it.
    fs::create_directories(gameIn(emptyGame));  // exists, but empty
    const fs::path second = base_ / "lib2";
    makeGameFolder(gameIn(second));
    // Entries are tried in file order. The missing folder and the empty game are passed over, so
    // lib2's game is the answer.
    writeLibraryList(root, "\"1\" \"" + base_.string() + "/missing\"\n\"path\" \"" +
                               emptyGame.string() + "\"\n\"path\" \"" + second.string() + "\"\n");
    EXPECT_EQ(game::findSteamGameInLibraries(root), gameIn(second));

    // The root's own library comes first even when the list names it too.
    makeGameFolder(gameIn(root));
    // The list names second before root, yet the root's game wins because the root is always
    // candidate zero.
    writeLibraryList(root,
                     "\"path\" \"" + second.string() + "\"\n\"path\" \"" + root.string() + "\"\n");
    EXPECT_EQ(game::findSteamGameInLibraries(root), gameIn(root));

    // Very old libraries spell the folder "SteamApps".
    const fs::path old = base_ / "old";
    // Only the SteamApps spelling exists under old. The root's game is removed so that this
    // library is the only one left holding the game.
    makeGameFolder(old / "SteamApps" / "common" / "VESK2");
    fs::remove_all(gameIn(root));
    writeLibraryList(root, "\"1\" \"" + old.string() + "\"\n");
    EXPECT_EQ(game::findSteamGameInLibraries(root), old / "SteamApps" / "common" / "VESK2");
}

// Inside the Flatpak root, a list entry equal to the sandbox's view of ~/.local/share/Steam, with
// or without a trailing slash, maps to that root. The list therefore yields the root three times:
// itself plus both entries.
TEST_F(SteamDiscoveryTest, FlatpakSandboxPathMeansTheFlatpakRoot) {
    const fs::path root = makeSteamRoot(flatpakRoot());
    const std::string sandboxView = (home_ / ".local/share/Steam").string();
    writeLibraryList(root, "\"libraryfolders\"\n{\n\"0\"\n{\n\"path\" \"" + sandboxView +
                               "\"\n}\n\"1\"\n{\n\"path\" \"" + sandboxView + "/\"\n}\n}\n");
    EXPECT_EQ(game::steamLibraryCandidates(root), (std::vector<fs::path>{root, root, root}));
    makeGameFolder(gameIn(root));
    // findSteamGameDirectory takes no root. It finds the Flatpak root by itself and the game
    // through it.
    EXPECT_EQ(game::findSteamGameDirectory(), gameIn(root));

    // For any other root the entry is an ordinary path.
    const fs::path other = makeSteamRoot(base_ / "Steam");
    // The same text in the list of a root that is not the Flatpak one stays a literal path,
    // unmapped.
    writeLibraryList(other, "\"path\" \"" + sandboxView + "\"\n");
    EXPECT_EQ(game::steamLibraryCandidates(other), (std::vector<fs::path>{other, sandboxView}));
}

// A library whose name is not UTF-8 ("苍澜" in GBK, from a Windows disk) is found, saved
// into the UTF-16 settings file and read back unchanged, and shown with U+FFFD.
TEST_F(SteamDiscoveryTest, LibraryNamedInBytesThatAreNotUtf8) {
    const fs::path root = makeSteamRoot(nativeRoot());
    // The folder name mixes bytes that are not UTF-8 with a UTF-8 character. library.string()
    // writes those bytes into the list unchanged.
    const fs::path library = base_ / "mnt" / "\xB2\xD4\xC0\xBD 库";
    makeGameFolder(gameIn(library));
    writeLibraryList(root, "\"libraryfolders\"\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" +
                               library.string() + "\"\n\t}\n}\n");
    // The Steam edition must reach this library through the native root's list.
    const fs::path game = game::findGameDirectory(game::GameEdition::Steam);
    ASSERT_EQ(game, gameIn(library));

    const fs::path settings = game::settingsFilePath();
    // ASSERT stops the test if saving fails, since the load and display checks would then mean
    // nothing.
    ASSERT_TRUE(game::saveGamePath(settings, game::GameEdition::Steam, game));
    EXPECT_EQ(game::loadGamePath(settings, game::GameEdition::Steam), game);
    // displayPath shows each of the four bytes that are not UTF-8 as U+FFFD, and keeps the valid
    // character and the rest of the path as they are.
    EXPECT_EQ(platform::displayPath(game),
              (base_ / "mnt").string() + "/\uFFFD\uFFFD\uFFFD\uFFFD 库/steamapps/common/VESK2");
}

TEST_F(SteamDiscoveryTest, EndToEndThroughTheUserRoot) {
    const fs::path root = makeSteamRoot(nativeRoot());
    fs::create_directories(home_ / ".steam");
    // The root is reached through the ~/.steam/steam link, and the game through that root's list.
    fs::create_symlink(root, home_ / ".steam" / "steam");
    const fs::path library = base_ / "mnt" / "games";
    makeGameFolder(gameIn(library));
    writeLibraryList(root, "\"libraryfolders\"\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" +
                               library.string() + "\"\n\t}\n}\n");
    EXPECT_EQ(game::findSteamGameDirectory(), gameIn(library));
    // With HOME unset, no root is found, and the search gives an empty path.
    setVariable("HOME", std::nullopt);
    EXPECT_EQ(game::findSteamGameDirectory(), fs::path());
}

}  // namespace
}  // namespace gametest
