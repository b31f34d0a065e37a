#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "support/PlayerNames.h"
#include "translation/Payload.h"
#include "translation/Status.h"

namespace fs = std::filesystem;

namespace {

// Stand-ins for the payload's two files; the facts are taken from a copy of them, as the
// archive's index would give them.
const std::string kDll = "the payload's dxgi.dll";
const std::string kPak = "the payload's pak, a little longer";

class Status : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::writeFile(scratch_.path() / "facts/dll", kDll);
        testsupport::writeFile(scratch_.path() / "facts/pak", kPak);
        const auto dll = translation::fileFacts(scratch_.path() / "facts/dll");
        const auto pak = translation::fileFacts(scratch_.path() / "facts/pak");
        ASSERT_TRUE(dll && pak);
        facts_ = {*dll, *pak};
    }

    fs::path location(const fs::path& game, std::size_t index) const {
        return game / translation::payloadFiles[index].relativePath();
    }

    testsupport::ScratchFolder scratch_;
    translation::PayloadFacts facts_;
};

// What lies at a payload location.
enum class At { Nothing, Payload, SameSizeOther, OtherSize, Folder };

TEST_F(Status, BothFilesMustBeThePayloads) {
    struct Case {
        const char* what;
        At dll, pak;
        bool expected;
        bool quickFalse;  // decided without reading a byte
    };
    const Case cases[] = {
        {"neither", At::Nothing, At::Nothing, false, true},
        {"dll only", At::Payload, At::Nothing, false, true},
        {"pak only", At::Nothing, At::Payload, false, true},
        {"both", At::Payload, At::Payload, true, false},
        {"a folder where the dll belongs", At::Folder, At::Payload, false, true},
        // Another mod's files, or the player's, at the payload's paths.
        {"another dll of the same size", At::SameSizeOther, At::Payload, false, false},
        {"another pak of the same size", At::Payload, At::SameSizeOther, false, false},
        {"another dll", At::OtherSize, At::Payload, false, true},
        {"others' files at both paths", At::OtherSize, At::OtherSize, false, true},
    };
    for (const auto& c : cases) {
        const fs::path game = scratch_.path() / c.what;
        fs::create_directories(game);
        const std::string* payload[] = {&kDll, &kPak};
        const At at[] = {c.dll, c.pak};
        for (std::size_t i = 0; i < translation::kPayloadFileCount; ++i) {
            std::string other = *payload[i];
            other.back() ^= 1;
            switch (at[i]) {
                case At::Nothing:
                    break;
                case At::Payload:
                    testsupport::writeFile(location(game, i), *payload[i]);
                    break;
                case At::SameSizeOther:
                    testsupport::writeFile(location(game, i), other);
                    break;
                case At::OtherSize:
                    testsupport::writeFile(location(game, i), other + " and more");
                    break;
                case At::Folder:
                    fs::create_directories(location(game, i));
                    break;
            }
        }
        EXPECT_EQ(translation::isTranslated(game, facts_), c.expected) << c.what;
        const auto quick = translation::quickStatus(game, translation::statusStamp(game), facts_);
        EXPECT_EQ(quick.has_value(), c.quickFalse) << c.what;
        EXPECT_FALSE(quick.value_or(false)) << c.what;
        const translation::StatusAnswer answer = translation::checkStatus(game, facts_);
        EXPECT_EQ(answer.translated, c.expected) << c.what;
        EXPECT_TRUE(answer.stable) << c.what;
        EXPECT_EQ(answer.stamp, translation::statusStamp(game)) << c.what;
    }
}

// A kept answer holds only as long as both files keep their size and modification time.
TEST_F(Status, StampFollowsSizeAndModificationTime) {
    const fs::path game = scratch_.path() / "game";
    testsupport::writeFile(location(game, 0), kDll);
    testsupport::writeFile(location(game, 1), kPak);
    const translation::StatusAnswer answer = translation::checkStatus(game, facts_);
    ASSERT_TRUE(answer.translated);
    EXPECT_EQ(translation::statusStamp(game), answer.stamp);

    // Another mod writes a file of the same size over the pak.
    std::string other = kPak;
    other.front() ^= 1;
    testsupport::writeFile(location(game, 1), other);
    fs::last_write_time(location(game, 1), answer.stamp[1].modified + std::chrono::seconds(2));
    EXPECT_NE(translation::statusStamp(game), answer.stamp);
    EXPECT_FALSE(translation::checkStatus(game, facts_).translated);

    fs::remove(location(game, 0));
    EXPECT_FALSE(translation::statusStamp(game)[0].regular);
}

// Folders named as players name theirs, and one deeper than Windows' classic limit.
TEST_F(Status, PlayersFolders) {
    std::vector<fs::path> folders;
    for (const auto& name : testsupport::playerNames()) {
        folders.push_back(scratch_.path() / testsupport::playerPath(name) / "VESK2");
    }
    folders.push_back(scratch_.path() / testsupport::deepFolder(300) / "VESK2");
    for (const fs::path& game : folders) {
        testsupport::writeFile(location(game, 0), kDll);
        testsupport::writeFile(location(game, 1), kPak);
        const translation::StatusStamp stamp = translation::statusStamp(game);
        EXPECT_TRUE(stamp[0].regular && stamp[1].regular) << game;
        EXPECT_EQ(stamp[1].size, kPak.size()) << game;
        EXPECT_FALSE(translation::quickStatus(game, stamp, facts_).has_value()) << game;
        EXPECT_TRUE(translation::isTranslated(game, facts_)) << game;
    }
}

TEST_F(Status, RelativePathIsNeverTranslated) {
    for (std::size_t i = 0; i < translation::kPayloadFileCount; ++i) {
        testsupport::writeFile(location(scratch_.path() / "game", i), i == 0 ? kDll : kPak);
    }
    const auto previous = fs::current_path();
    fs::current_path(scratch_.path());
    EXPECT_FALSE(translation::isTranslated("game", facts_));
    EXPECT_FALSE(translation::isTranslated("", facts_));
    EXPECT_EQ(translation::quickStatus("game", translation::statusStamp("game"), facts_), false);
    EXPECT_TRUE(translation::isTranslated(scratch_.path() / "game", facts_));
    fs::current_path(previous);
}

TEST_F(Status, WithoutAnEmbeddedPayloadNothingIsTranslated) {
    // This test program carries no payload archive.
    const fs::path game = scratch_.path() / "game";
    testsupport::writeFile(location(game, 0), kDll);
    testsupport::writeFile(location(game, 1), kPak);
    EXPECT_FALSE(translation::isTranslated(game));
}

}  // namespace
