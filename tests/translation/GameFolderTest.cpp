/*
 * Tests the rules for picking a game folder. On plain strings it checks lexical normalization and
 * what counts as absolute. On a fresh temporary folder per test it checks which folders are
 * accepted, the reason describeGameDirectory gives for each, how links are resolved, and that an
 * unlistable folder is refused. GameFolderOnDisk gives every test its own root, named from the
 * process id and the test's name, and removes it both before and after the test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "translation/GameFolder.h"

namespace fs = std::filesystem;

namespace {

struct NormalCase {
    const char* input;
    const char* expected;
};

// lexicallyNormal collapses repeated separators and ".", folds "name/.." pairs and drops ".."
// right after the root. It keeps a trailing separator, so "/a/b/../.." becomes "/" and
// "/Games/VESK2/bin/.." becomes "/Games/VESK2/".
TEST(GameFolder, LexicallyNormalForm) {
    const NormalCase cases[] = {
        {"/Games//./VESK2", "/Games/VESK2"},
        {"/Games/VESK2/bin/..", "/Games/VESK2/"},  // the separator before the pair stays
        {"/Games/VESK2/", "/Games/VESK2/"},
        {"/Games/VESK2", "/Games/VESK2"},
        {"/Games/./", "/Games/"},
        {"/../Games", "/Games"},  // ".." right after the root goes
        {"/../../", "/"},
        {"/a/b/../../c", "/c"},
        {"/a/b/../..", "/"},
        {"///Games///VESK2//", "/Games/VESK2/"},
        {"/Games\\VESK2", "/Games\\VESK2"},  // "\" is part of a name here
        {"/GAMES/Vesk2", "/GAMES/Vesk2"},    // case kept
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(translation::lexicallyNormal(c.input).native(), c.expected) << c.input;
    }
}

// Only a leading "/" makes a path absolute; a backslash, "~" or a drive letter does not.
TEST(GameFolder, AbsoluteMeansLeadingSlash) {
    EXPECT_TRUE(translation::isAbsolutePath("/"));
    EXPECT_TRUE(translation::isAbsolutePath("/Games"));
    EXPECT_FALSE(translation::isAbsolutePath(""));
    EXPECT_FALSE(translation::isAbsolutePath("Games/VESK2"));
    EXPECT_FALSE(translation::isAbsolutePath("Games\\VESK2"));
    EXPECT_FALSE(translation::isAbsolutePath("\\Games"));
    EXPECT_FALSE(translation::isAbsolutePath("~/Games"));
    EXPECT_FALSE(translation::isAbsolutePath("C:\\Games"));
}

class GameFolderOnDisk : public ::testing::Test {
protected:
    // The process id and the test name keep parallel runs and separate tests apart, and remove_all
    // first clears anything left behind by an earlier run.
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("vesk2-gamefolder-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // Creates the parent folders first, so a test can write deep paths directly.
    void writeFile(const fs::path& path, const std::string& bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    fs::path root_;
};

// Each rule gets its own folder: empty, without the marker, with a backup copy, with a folder
// named like the executable, with a linked executable, plus a plain file, links and a FIFO.
TEST_F(GameFolderOnDisk, AcceptanceRule) {
    fs::create_directories(root_ / "empty");
    writeFile(root_ / "game/VESK2.exe", "x");
    fs::create_directories(root_ / "game/sub");
    writeFile(root_ / "other/readme.txt", "x");
    writeFile(root_ / "lower/vesk2.EXE", "x");
    writeFile(root_ / "backup/VESK2.exe.bak", "x");
    fs::create_directories(root_ / "exe-folder/VESK2.exe");
    writeFile(root_ / "exe-link/real.exe", "x");
    // VESK2.exe here is a link to a regular file, which the cases expect to be accepted.
    fs::create_symlink(root_ / "exe-link/real.exe", root_ / "exe-link/VESK2.exe");
    writeFile(root_ / "file.bin", "x");
    fs::create_directory_symlink(root_ / "game", root_ / "link");
    fs::create_directory_symlink(root_ / "nowhere", root_ / "dangling");
    // A FIFO is neither a folder nor a regular file; the test stops if one cannot be made.
    ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0600), 0);

    struct Case {
        fs::path input;
        fs::path expected;  // empty: refused
        // Only a prefix of describeGameDirectory's answer: rfind with position 0 returns 0 only
        // when the answer starts with it.
        const char* why;    // describeGameDirectory's answer
    };
    const Case cases[] = {
        {"", "", "empty"},
        {"Games/VESK2", "", "not absolute"},
        {root_ / "missing", "", "does not exist"},
        {root_ / "empty", "", "holds no VESK2.exe"},
        {root_ / "other", "", "holds no VESK2.exe"},  // not empty, but not the game's
        {root_ / "backup", "", "holds no VESK2.exe"},
        {root_ / "exe-folder", "", "holds no VESK2.exe"},  // a folder by that name
        {root_ / "game/sub", "", "holds no VESK2.exe"},    // inside the game: not itself
        {root_ / "dangling", "", "does not exist"},
        {root_ / "fifo", "", "is not a folder"},
        {root_ / "file.bin", "", "is not a folder"},
        {root_ / "game/VESK2.exe", "", "is not a folder"},
        {root_ / "game", root_ / "game", "accepted"},
        {root_ / "lower", root_ / "lower", "accepted"},        // ASCII letter case ignored
        {root_ / "exe-link", root_ / "exe-link", "accepted"},  // links followed
        {root_ / "link", root_ / "link", "accepted"},          // links are followed, not resolved
        {root_.string() + "//game/./sub/..", root_ / "game/", "accepted"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(translation::normalizeGameDirectory(c.input), c.expected) << c.input;
        EXPECT_EQ(translation::describeGameDirectory(c.input).rfind(c.why, 0), 0u)
            << c.input << ": " << translation::describeGameDirectory(c.input);
    }
}

// The link-free form a picked, loaded or found folder is turned into.
TEST_F(GameFolderOnDisk, ResolvingLinks) {
    // The temporary root may itself be reached through links, so the expected resolved paths start
    // from its canonical form.
    const fs::path real = fs::canonical(root_);
    fs::create_directories(root_ / "var/home/game");
    fs::create_directory_symlink(root_ / "var/home", root_ / "home");
    // A relative link target is resolved from the folder the link sits in.
    fs::create_symlink("home/game", root_ / "relative-link");
    // A link to itself cannot be resolved and, like a missing path, is returned unchanged.
    fs::create_directory_symlink(root_ / "loop", root_ / "loop");
    struct Case {
        fs::path input;
        fs::path expected;
    };
    const Case cases[] = {
        {root_ / "home/game", real / "var/home/game"},
        {root_ / "home/game/", real / "var/home/game"},
        {root_ / "relative-link", real / "var/home/game"},
        {root_ / "home/./game", real / "var/home/game"},
        {root_ / "home/missing", root_ / "home/missing"},  // kept as it is
        {root_ / "loop", root_ / "loop"},
        {"relative/path", "relative/path"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(translation::resolveLinks(c.input), c.expected) << c.input;
    }
}

TEST_F(GameFolderOnDisk, UnlistableFolderIsRefused) {
    // Permission bits do not stop root from listing the folder, so the refusal cannot be seen
    // there.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root lists every folder";
    }
    writeFile(root_ / "locked/VESK2.exe", "x");
    fs::permissions(root_ / "locked", fs::perms::none);
    EXPECT_TRUE(translation::normalizeGameDirectory(root_ / "locked").empty());
    // Restores the owner's rights so that TearDown's remove_all can list and delete the folder.
    fs::permissions(root_ / "locked", fs::perms::owner_all);
}

}  // namespace
