#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"
#include "translation/Payload.h"
#include "translation/Status.h"

namespace fs = std::filesystem;

namespace {

TEST(Status, BothPayloadFilesDecide) {
    testsupport::ScratchFolder scratch;
    const fs::path dll = translation::payloadFiles[0].relativePath();
    const fs::path pak = translation::payloadFiles[1].relativePath();
    struct Case {
        const char* what;
        bool dllFile, dllFolder, pakFile;
        bool expected;
    };
    const Case cases[] = {
        {"neither", false, false, false, false},
        {"dll only", true, false, false, false},
        {"pak only", false, false, true, false},
        {"both", true, false, true, true},
        {"a folder where the dll belongs", false, true, true, false},
    };
    for (const auto& c : cases) {
        const fs::path game = scratch.path() / c.what;
        fs::create_directories(game);
        if (c.dllFile) {
            testsupport::writeFile(game / dll, "any content");
        }
        if (c.dllFolder) {
            fs::create_directories(game / dll);
        }
        if (c.pakFile) {
            testsupport::writeFile(game / pak, "");  // size does not matter
        }
        EXPECT_EQ(translation::isTranslated(game), c.expected) << c.what;
    }
}

TEST(Status, RelativePathIsNeverTranslated) {
    testsupport::ScratchFolder scratch;
    for (const auto& file : translation::payloadFiles) {
        testsupport::writeFile(scratch.path() / "game" / file.relativePath(), "x");
    }
    const auto previous = fs::current_path();
    fs::current_path(scratch.path());
    EXPECT_FALSE(translation::isTranslated("game"));
    EXPECT_FALSE(translation::isTranslated(""));
    EXPECT_TRUE(translation::isTranslated(scratch.path() / "game"));
    fs::current_path(previous);
}

}  // namespace
