#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/DurableFile.h"

namespace fs = std::filesystem;

// Every umask call in this program passes through here, so a test can see whether the
// code under test touched the process-wide mask (which races with other threads' creates).
static std::atomic<int> umaskCalls{0};
extern "C" mode_t umask(mode_t mask) noexcept {
    ++umaskCalls;
    return static_cast<mode_t>(::syscall(SYS_umask, mask));
}

namespace {

// Sets the process umask for one scope without counting as a call of the code under test.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask)
        : previous_(static_cast<mode_t>(::syscall(SYS_umask, mask))) {}
    ~ScopedUmask() { ::syscall(SYS_umask, previous_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

unsigned modeOf(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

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

// Replacing keeps the old content until the new one is complete, keeps the file's mode,
// follows a link to the file it names, and leaves no temporary file behind.
TEST_F(DurableFileTest, ReplaceSwapsContentAndKeepsModeAndLink) {
    const fs::path file = folder_ / "settings.ini";
    put(file, "old");
    ::chmod(file.c_str(), 0640);
    fs::create_symlink(file, folder_ / "link");
    ASSERT_TRUE(platform::replaceFileAtomically(folder_ / "link", "new"));
    EXPECT_EQ(contentOf(file), "new");
    EXPECT_EQ(modeOf(file), 0640u);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder_ / "link")));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 2);

    EXPECT_FALSE(platform::replaceFileAtomically(folder_, "x"));              // a folder
    EXPECT_FALSE(platform::replaceFileAtomically(folder_ / "no/such", "x"));  // no folder
}

// A read-only file is refused as writing into it would be, and stays as it was; the
// owner's write bit alone makes it writable.
TEST_F(DurableFileTest, ReplaceRefusesAReadOnlyFile) {
    const struct {
        unsigned mode;
        bool replaced;
    } cases[] = {{0444, false}, {0400, false}, {0466, false}, {0600, true}, {0200, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const fs::path file = folder_ / "user.ini";
        fs::remove(file);
        put(file, "old");
        ::chmod(file.c_str(), c.mode);
        EXPECT_EQ(platform::replaceFileAtomically(file, "new"), c.replaced);
        ::chmod(file.c_str(), 0600);
        EXPECT_EQ(contentOf(file), c.replaced ? "new" : "old");
        EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
    }
}

// New files get their mode less the umask, and no save ever changes the process umask
// (another thread creating a file meanwhile would get the changed one).
TEST_F(DurableFileTest, NewFilesHonourTheUmaskWithoutChangingIt) {
    const ScopedUmask mask(027);
    umaskCalls = 0;
    ASSERT_TRUE(platform::replaceFileAtomically(folder_ / "a", "1"));
    ASSERT_TRUE(platform::replaceFileAtomically(folder_ / "a", "2"));
    ASSERT_TRUE(platform::replaceFileAtomically(folder_ / "b", "3", 0600));
    ASSERT_EQ(platform::createNewFile(folder_ / "c", "4"), platform::CreateOutcome::Created);
    EXPECT_EQ(umaskCalls.load(), 0);
    EXPECT_EQ(modeOf(folder_ / "a"), 0640u);
    EXPECT_EQ(modeOf(folder_ / "b"), 0600u);
    EXPECT_EQ(modeOf(folder_ / "c"), 0640u);
}

TEST_F(DurableFileTest, CreateNewFileNeverOpensWhatExists) {
    ASSERT_EQ(platform::createNewFile(folder_ / "f", "\xFF\xFE"), platform::CreateOutcome::Created);
    EXPECT_EQ(contentOf(folder_ / "f"), "\xFF\xFE");
    EXPECT_EQ(platform::createNewFile(folder_ / "f", "x"), platform::CreateOutcome::AlreadyExists);
    fs::create_symlink(folder_ / "missing", folder_ / "dangling");
    EXPECT_EQ(platform::createNewFile(folder_ / "dangling", "x"),
              platform::CreateOutcome::AlreadyExists);
    EXPECT_FALSE(fs::exists(folder_ / "missing"));
    EXPECT_EQ(contentOf(folder_ / "f"), "\xFF\xFE");
    EXPECT_EQ(platform::createNewFile(folder_ / "no/such", "x"), platform::CreateOutcome::Failed);
}

}  // namespace
