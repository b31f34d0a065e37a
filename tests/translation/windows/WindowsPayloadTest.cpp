// The payload on Windows: the executable's IDR_VESK2 resource, decoded by the strict reader,
// against what 7zz on the host unpacked from the same archive; and one real install and
// restore round trip through Windows' own file operations.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "translation/Payload.h"
#include "translation/Status.h"
#include "translation/Transaction.h"

namespace fs = std::filesystem;

namespace {

// Reads the executable's own payload through embeddedPayloadArchive and extractPayload, then
// compares each decoded file by index with the bytes unpacked into the folder named by
// VESK2_TEST_PAYLOAD_FILES, so data[i] and payloadFiles[i] must list the files in the same order.
TEST(WindowsPayload, ResourceDecodesToWhatTheHostUnpacked) {
    const auto archive = translation::embeddedPayloadArchive();
    ASSERT_FALSE(archive.empty()) << "no IDR_VESK2 resource";
    translation::PayloadData data;
    ASSERT_TRUE(translation::extractPayload(data));
    const char* unpacked = std::getenv("VESK2_TEST_PAYLOAD_FILES");
    ASSERT_NE(unpacked, nullptr) << "VESK2_TEST_PAYLOAD_FILES names no folder";
    for (std::size_t i = 0; i < translation::kPayloadFileCount; ++i) {
        const auto expected = testsupport::readBytes(fs::path(unpacked) /
                                                     translation::payloadFiles[i].relativePath());
        // An empty expected file means the host folder lacks that file; stopping here keeps an
        // empty decode from passing as a match.
        ASSERT_FALSE(expected.empty()) << translation::payloadFiles[i].path;
        EXPECT_TRUE(data[i] == expected) << translation::payloadFiles[i].path;
    }
}

// The game folder starts with only an executable and an old first payload file; install must
// replace that file with the payload, and restore must put the old contents back.
TEST(WindowsPayload, InstallAndRestoreRoundTrip) {
    testsupport::ScratchFolder scratch;
    const fs::path game = scratch.path() / "game";
    testsupport::writeFile(game / "VESK2.exe", "the game");
    testsupport::writeFile(game / translation::payloadFiles[0].relativePath(), "old dll");

    ASSERT_EQ(translation::install(game), translation::Result::Success);
    EXPECT_TRUE(translation::isTranslated(game));
    // Exact byte counts of the two payload files, checked after install to show the real payload
    // landed rather than the old text.
    EXPECT_EQ(fs::file_size(game / translation::payloadFiles[0].relativePath()), 8'458'752u);
    EXPECT_EQ(fs::file_size(game / translation::payloadFiles[1].relativePath()), 51'396'152u);

    ASSERT_EQ(translation::restore(game), translation::Result::Success);
    EXPECT_FALSE(translation::isTranslated(game));
    std::vector<std::string> left;
    // Every entry left after restore, relative to the game folder with forward slashes and sorted,
    // so the comparison below does not depend on the iteration order of the directory walk.
    for (const auto& entry : fs::recursive_directory_iterator(game)) {
        left.push_back(entry.path().lexically_relative(game).generic_string());
    }
    std::sort(left.begin(), left.end());
    // The player's own dll, kept aside by the install, is back.
    EXPECT_EQ(left, (std::vector<std::string>{"VESK2.exe", "Vesk2", "Vesk2/Binaries",
                                              "Vesk2/Binaries/Win64",
                                              "Vesk2/Binaries/Win64/dxgi.dll", "Vesk2/Content",
                                              "Vesk2/Content/Paks"}));
    EXPECT_EQ(testsupport::readFile(game / translation::payloadFiles[0].relativePath()),
              "old dll");
}

}  // namespace
