#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/MachineLock.h"
#include "support/ChildProcess.h"

namespace fs = std::filesystem;
using platform::MachineLock;
using Outcome = MachineLock::Outcome;

namespace {

constexpr const char* kName = "Global\\Test.SingleInstance.{0000}";

// Tries the lock in the argument's folder; the outcome is the exit code.
const testsupport::ChildRole tryMachineLock("try-machine-lock", [](const std::string& folder) {
    return static_cast<int>(MachineLock::tryAcquireIn(folder, kName).outcome);
});

class MachineLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("vesk2-mlock-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // The outcome another process sees when it tries the lock now.
    Outcome outcomeInChild() const {
        auto child = testsupport::ChildProcess::start("try-machine-lock", folder_.native());
        return child ? static_cast<Outcome>(child->wait()) : Outcome::Failed;
    }

    fs::path folder_;
};

TEST_F(MachineLockTest, FileNamesFollowTheLockName) {
    struct Case {
        std::string name;
        std::string file;
    };
    const Case cases[] = {
        {"Global\\Vesk2Translate.SingleInstance.{5E1D7A20-93C4-4B8E-A6F1-0D2B9C47E315}",
         "Vesk2Translate.SingleInstance.{5E1D7A20-93C4-4B8E-A6F1-0D2B9C47E315}.lock"},
        {"Plain", "Plain.lock"},
        {"Global\\", ""},
        {"", ""},
        {"Global\\..", ""},
        {"Global\\a/b", ""},
        {"Global\\a\\b", ""},
        {std::string("a\0b", 3), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MachineLock::fileNameFor(c.name), c.file) << c.name;
    }
}

TEST_F(MachineLockTest, OtherProcessesSeeTheHolderUntilItLetsGo) {
    auto first = MachineLock::tryAcquireIn(folder_, kName);
    ASSERT_EQ(first.outcome, Outcome::Acquired);
    EXPECT_EQ(MachineLock::tryAcquireIn(folder_, kName).outcome, Outcome::Busy);
    EXPECT_EQ(outcomeInChild(), Outcome::Busy);

    MachineLock moved = std::move(first.lock);
    EXPECT_FALSE(first.lock.held());
    EXPECT_EQ(outcomeInChild(), Outcome::Busy);
    moved.release();
    EXPECT_FALSE(moved.held());
    EXPECT_EQ(outcomeInChild(), Outcome::Acquired);
}

TEST_F(MachineLockTest, FileIsReadableByEveryoneWhateverTheUmask) {
    const mode_t previous = ::umask(077);
    auto attempt = MachineLock::tryAcquireIn(folder_, kName);
    ::umask(previous);
    ASSERT_EQ(attempt.outcome, Outcome::Acquired);
    struct stat info {};
    ASSERT_EQ(::stat((folder_ / MachineLock::fileNameFor(kName)).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(MachineLockTest, ExistingReadOnlyFileStillLocks) {
    const fs::path file = folder_ / MachineLock::fileNameFor(kName);
    std::ofstream(file) << "";
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(MachineLock::tryAcquireIn(folder_, kName).outcome, Outcome::Acquired);
}

// Something else at the lock's path: the attempt fails, names the path and says what
// sits there, and nothing is followed or created.
TEST_F(MachineLockTest, PlantedEntriesAndBadNamesFailAndSayWhy) {
    const fs::path file = folder_ / MachineLock::fileNameFor(kName);
    struct Case {
        const char* what;
        std::function<void()> plant;
        const char* failure;
    };
    const Case cases[] = {
        {"symbolic link", [&] { fs::create_symlink(folder_ / "target", file); }, "a symbolic link"},
        {"FIFO (must not block the open)", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0); },
         "a FIFO"},
        {"directory", [&] { fs::create_directory(file); }, "a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(file);
        c.plant();
        const auto attempt = MachineLock::tryAcquireIn(folder_, kName);
        EXPECT_EQ(attempt.outcome, Outcome::Failed);
        EXPECT_FALSE(attempt.lock.held());
        EXPECT_NE(attempt.failure.find(file.string()), std::string::npos) << attempt.failure;
        EXPECT_NE(attempt.failure.find(c.failure), std::string::npos) << attempt.failure;
        EXPECT_FALSE(fs::exists(folder_ / "target"));
    }

    const auto badName = MachineLock::tryAcquireIn(folder_, "Global\\");
    EXPECT_EQ(badName.outcome, Outcome::Failed);
    EXPECT_FALSE(badName.failure.empty());
    const auto missingFolder = MachineLock::tryAcquireIn(folder_ / "missing", kName);
    EXPECT_EQ(missingFolder.outcome, Outcome::Failed);
    EXPECT_NE(missingFolder.failure.find("No such file"), std::string::npos)
        << missingFolder.failure;
}

}  // namespace
