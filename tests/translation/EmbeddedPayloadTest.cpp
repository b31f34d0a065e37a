// The checks that need the payload archive embedded in the executable: what it decodes to,
// and one real install and restore round trip through the system's own file operations.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "TestSupport.h"
#include "platform/PathText.h"
#include "translation/Payload.h"
#include "translation/PayloadIdentity.h"
#include "translation/Status.h"
#include "translation/Transaction.h"

namespace fs = std::filesystem;

namespace {

TEST(EmbeddedPayload, DecodesToThePackedFiles) {
    const auto archive = translation::embeddedPayloadArchive();
    ASSERT_FALSE(archive.empty());
    translation::PayloadData data;
    ASSERT_TRUE(translation::extractPayload(data));
    EXPECT_EQ(data[0].size(), 8'458'752u);
    EXPECT_EQ(data[1].size(), 51'396'152u);

    // 7zz, reading the same bytes, is the independent judge of the contents.
    testsupport::ScratchFolder scratch;
    {
        std::ofstream out(scratch.path() / "payload.7z", std::ios::binary);
        out.write(reinterpret_cast<const char*>(archive.data()),
                  static_cast<std::streamsize>(archive.size()));
    }
    ASSERT_EQ(testsupport::runProgram({"7zz", "x", "-bsp0", "-bso0", "-oout", "payload.7z"},
                                      scratch.path()),
              0);
    for (std::size_t i = 0; i < translation::kPayloadFileCount; ++i) {
        const auto expected = testsupport::readBytes(scratch.path() / "out" /
                                                     translation::payloadFiles[i].relativePath());
        EXPECT_TRUE(data[i] == expected) << translation::payloadFiles[i].path;
    }
}

// The sizes and CRCs of the archive's index tell the decoded files from look-alikes: the
// same size with one byte changed, one byte short, the other payload file, no file.
TEST(EmbeddedPayload, IndexFactsTellThePayloadFilesFromOthers) {
    const auto& facts = translation::embeddedPayloadFacts();
    ASSERT_TRUE(facts.has_value());
    translation::PayloadData data;
    ASSERT_TRUE(translation::extractPayload(data));
    testsupport::ScratchFolder scratch;
    for (std::size_t i = 0; i < translation::kPayloadFileCount; ++i) {
        const std::string own(data[i].begin(), data[i].end());
        std::string changed = own;
        changed.back() = static_cast<char>(changed.back() ^ 0x01);
        const struct {
            const char* name;
            std::string bytes;
            bool matches;
        } cases[] = {
            {"own", own, true},
            {"one byte changed", changed, false},
            {"one byte short", own.substr(0, own.size() - 1), false},
        };
        for (const auto& c : cases) {
            const fs::path file =
                scratch.path() / platform::pathFromUtf8("用户的 文件 " + std::to_string(i));
            testsupport::writeFile(file, c.bytes);
            EXPECT_EQ(translation::fileMatches(file, (*facts)[i]), c.matches)
                << translation::payloadFiles[i].path << ": " << c.name;
        }
        EXPECT_FALSE(translation::fileMatches(scratch.path() / "missing", (*facts)[i]));
        EXPECT_FALSE(translation::fileMatches(scratch.path(), (*facts)[i]));  // a folder
    }
    EXPECT_NE((*facts)[0], (*facts)[1]);
}

TEST(EmbeddedPayload, InstallAndRestoreRoundTrip) {
    testsupport::ScratchFolder scratch;
    const fs::path runtime = scratch.path() / "runtime";
    const fs::path game = scratch.path() / "game";
    fs::create_directories(runtime);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);  // the operation lock lives here
    testsupport::writeFile(game / "VESK2.exe", "the game");
    testsupport::writeFile(game / translation::payloadFiles[0].relativePath(), "old dll");

    ASSERT_EQ(translation::install(game), translation::Result::Success);
    EXPECT_TRUE(translation::isTranslated(game));
    // The bytes themselves are checked above and in the transaction tests; here they only
    // have to arrive whole.
    EXPECT_EQ(fs::file_size(game / translation::payloadFiles[0].relativePath()), 8'458'752u);
    EXPECT_EQ(fs::file_size(game / translation::payloadFiles[1].relativePath()), 51'396'152u);

    ASSERT_EQ(translation::restore(game), translation::Result::Success);
    EXPECT_FALSE(translation::isTranslated(game));
    // Only the game's own files and the payload's folders are left; no backup folder.
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(game)) {
        left.push_back(entry.path().lexically_relative(game).string());
    }
    std::sort(left.begin(), left.end());
    // The player's own dll, kept aside by the install, is back.
    EXPECT_EQ(left, (std::vector<std::string>{"VESK2.exe", "Vesk2", "Vesk2/Binaries",
                                              "Vesk2/Binaries/Win64",
                                              "Vesk2/Binaries/Win64/dxgi.dll", "Vesk2/Content",
                                              "Vesk2/Content/Paks"}));
    EXPECT_EQ(testsupport::readFile(game / translation::payloadFiles[0].relativePath()),
              "old dll");
    EXPECT_TRUE(fs::exists(runtime / "Vesk2Translate-PatchOperation.lock"));
}

}  // namespace
