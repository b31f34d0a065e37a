// Which game folder a picked, saved or discovered folder stands for, on both systems, in
// folders named as players name theirs.

#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"
#include "translation/GameFolder.h"

namespace fs = std::filesystem;

namespace {

// Builds a Steam-like library holding one game folder beside decoys, then checks which folder each
// input stands for. A path inside the game folder (even a missing one, or one through "..")
// resolves up to the game folder. A folder holding exactly one game folder directly below resolves
// down to it. Anything else resolves to an empty path.
TEST(GameFolderResolve, InsideAboveOrTheOnlyOneBelow) {
    testsupport::ScratchFolder scratch;
    const fs::path library = scratch.path() / "steamapps" / "common";
    const fs::path game = library / "VESK2";
    // The marker file's letter case differs from "VESK2.exe", yet the library and inside cases
    // still expect this folder to be found.
    testsupport::writeFile(game / "Vesk2.EXE", "the game");
    testsupport::writeFile(game / "Vesk2/Binaries/Win64/VESK2-Win64-Shipping.exe", "x");
    fs::create_directories(game / "Vesk2/Content/Paks");
    // A second child of the library without the marker must not count, so the library still holds
    // only one game folder.
    fs::create_directories(library / "another game");
    testsupport::writeFile(library / "another game/Game.exe", "x");
    // Two game folders side by side: no single answer.
    testsupport::writeFile(scratch.path() / "two/a/VESK2.exe", "x");
    testsupport::writeFile(scratch.path() / "two/b/VESK2.exe", "x");
    // A game folder two levels down is not looked for.
    testsupport::writeFile(scratch.path() / "deep/x/y/VESK2.exe", "x");
    fs::create_directories(scratch.path() / "unrelated");

    struct Case {
        const char* what;
        fs::path input;
        fs::path expected;
    };
    const Case cases[] = {
        {"the game folder", game, game},
        {"the inner Vesk2", game / "Vesk2", game},
        {"Binaries/Win64", game / "Vesk2/Binaries/Win64", game},
        {"Content/Paks, with a trailing separator", game / "Vesk2/Content/Paks/", game},
        {"inside, through ..", game / "Vesk2/Content/../Binaries", game},
        {"a missing folder inside", game / "Vesk2/missing", game},
        {"the library that holds one game folder", library, game},
        {"a folder with two game folders", scratch.path() / "two", ""},
        {"one of those", scratch.path() / "two/b", scratch.path() / "two/b"},
        {"a game folder deeper down", scratch.path() / "deep", ""},
        {"an unrelated folder", scratch.path() / "unrelated", ""},
        {"a missing folder", scratch.path() / "missing", ""},
        {"relative", "steamapps/common/VESK2", ""},
        {"empty", "", ""},
    };
    // Each input is resolved on its own, and a failure names its case.
    for (const auto& c : cases) {
        EXPECT_EQ(translation::resolveGameDirectory(c.input), c.expected) << c.what;
    }
}

}  // namespace
