#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/SessionLock.h"

namespace fs = std::filesystem;
using Outcome = platform::SessionLock::Outcome;

namespace {

class SessionLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("vesk2-lock-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path folder_;
};

TEST_F(SessionLockTest, OneHolderAtATime) {
    auto first = platform::SessionLock::tryAcquireIn(folder_, "Op");
    ASSERT_EQ(first.outcome, Outcome::Acquired);
    EXPECT_TRUE(first.lock.held());
    // A second open of the same lock is refused at once, even within one process.
    auto second = platform::SessionLock::tryAcquireIn(folder_, "Op");
    EXPECT_EQ(second.outcome, Outcome::Busy);
    EXPECT_FALSE(second.lock.held());
    // Another name is another lock.
    EXPECT_EQ(platform::SessionLock::tryAcquireIn(folder_, "Other").outcome, Outcome::Acquired);

    platform::SessionLock moved = std::move(first.lock);
    EXPECT_EQ(platform::SessionLock::tryAcquireIn(folder_, "Op").outcome, Outcome::Busy);
    moved = platform::SessionLock();  // released
    EXPECT_EQ(platform::SessionLock::tryAcquireIn(folder_, "Op").outcome, Outcome::Acquired);
}

TEST_F(SessionLockTest, BadNamesAndPlantedLinksFail) {
    EXPECT_EQ(platform::SessionLock::tryAcquireIn(folder_, "").outcome, Outcome::Failed);
    EXPECT_EQ(platform::SessionLock::tryAcquireIn(folder_, "../x").outcome, Outcome::Failed);
    EXPECT_EQ(platform::SessionLock::tryAcquireIn(folder_ / "missing", "Op").outcome,
              Outcome::Failed);
    fs::create_symlink(folder_ / "target", folder_ / "Linked.lock");
    EXPECT_EQ(platform::SessionLock::tryAcquireIn(folder_, "Linked").outcome, Outcome::Failed);
    EXPECT_FALSE(fs::exists(folder_ / "target"));
}

TEST_F(SessionLockTest, RuntimeFolderChoice) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string previous = saved ? saved : "";

    ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    EXPECT_EQ(platform::sessionRuntimeFolder(), folder_);
    EXPECT_EQ(platform::SessionLock::tryAcquire("Op").outcome, Outcome::Acquired);
    EXPECT_TRUE(fs::exists(folder_ / "Op.lock"));

    // Relative or missing: the private folder under /tmp.
    for (const char* value : {"relative/run", "/nonexistent-runtime"}) {
        ::setenv("XDG_RUNTIME_DIR", value, 1);
        const auto fallback = platform::sessionRuntimeFolder();
        EXPECT_EQ(fallback, fs::path("/tmp/vesk2-" + std::to_string(::getuid()))) << value;
        struct stat info {};
        ASSERT_EQ(::lstat(fallback.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(info.st_uid, ::getuid());
    }

    if (saved) {
        ::setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
}

}  // namespace
