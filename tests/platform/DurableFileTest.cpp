#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/DurableFile.h"

namespace fs = std::filesystem;

namespace {

std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class DurableFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("vesk2-durable-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path folder_;
};

TEST_F(DurableFileTest, WriteCreatesAndTruncates) {
    const fs::path file = folder_ / "f";
    ASSERT_FALSE(platform::writeFileDurably(file, bytesOf(std::string("long content\0x", 14))));
    EXPECT_EQ(contentOf(file), std::string("long content\0x", 14));
    ASSERT_FALSE(platform::writeFileDurably(file, bytesOf("short")));
    EXPECT_EQ(contentOf(file), "short");
    ASSERT_FALSE(platform::writeFileDurably(folder_ / "empty", {}));
    EXPECT_EQ(fs::file_size(folder_ / "empty"), 0u);
}

TEST_F(DurableFileTest, WriteDoesNotFollowALink) {
    put(folder_ / "target", "keep");
    fs::create_symlink(folder_ / "target", folder_ / "link");
    EXPECT_TRUE(platform::writeFileDurably(folder_ / "link", bytesOf("new")));
    EXPECT_EQ(contentOf(folder_ / "target"), "keep");
    EXPECT_TRUE(platform::writeFileDurably(folder_ / "missing/f", bytesOf("x")));
}

TEST_F(DurableFileTest, MoveReplaces) {
    put(folder_ / "a", "new");
    put(folder_ / "b", "old");
    ASSERT_FALSE(platform::moveReplacing(folder_ / "a", folder_ / "b"));
    EXPECT_EQ(contentOf(folder_ / "b"), "new");
    EXPECT_FALSE(fs::exists(folder_ / "a"));
    EXPECT_TRUE(platform::moveReplacing(folder_ / "a", folder_ / "c"));  // nothing to move
}

TEST_F(DurableFileTest, MoveAcrossFileSystems) {
    // /dev/shm is memory-backed; where the temporary folder lies on another file system
    // the move cannot be a rename.
    struct stat here {
    }, there{};
    if (::stat(folder_.c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 ||
        here.st_dev == there.st_dev || ::access("/dev/shm", W_OK) != 0) {
        GTEST_SKIP() << "no second file system at hand";
    }
    const fs::path source = fs::path("/dev/shm") / ("vesk2-move-" + std::to_string(::getpid()));
    put(source, "payload bytes");
    ::chmod(source.c_str(), 0640);
    put(folder_ / "target", "old");
    ASSERT_FALSE(platform::moveReplacing(source, folder_ / "target"));
    EXPECT_EQ(contentOf(folder_ / "target"), "payload bytes");
    EXPECT_EQ(fs::status(folder_ / "target").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_FALSE(fs::exists(source));
    // No temporary copy is left beside the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(DurableFileTest, FolderFlushAndLinkTest) {
    EXPECT_FALSE(platform::syncFolder(folder_));
    EXPECT_TRUE(platform::syncFolder(folder_ / "missing"));
    put(folder_ / "file", "x");
    fs::create_symlink(folder_ / "file", folder_ / "link");
    EXPECT_EQ(platform::isSymbolicLink(folder_ / "link"), std::optional<bool>(true));
    EXPECT_EQ(platform::isSymbolicLink(folder_ / "file"), std::optional<bool>(false));
    EXPECT_EQ(platform::isSymbolicLink(folder_ / "missing"), std::nullopt);
}

}  // namespace
