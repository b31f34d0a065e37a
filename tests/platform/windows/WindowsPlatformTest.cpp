// The Windows side of the platform layer on the real interfaces (run under Wine here):
// named mutexes, process snapshots, durable files with reparse points, known folders.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/DurableFile.h"
#include "platform/MachineLock.h"
#include "platform/ProcessScan.h"
#include "platform/RegularFileReader.h"
#include "platform/SessionLock.h"
#include "platform/System.h"
#include "platform/UserFolders.h"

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

bool underWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// A lock name of this test process alone, so parallel runs never meet.
std::string uniqueName(const char* what) {
    return std::string("Vesk2Test-") + what + "-" + std::to_string(platform::processId());
}

class WindowsFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("vesk2-windows-" + std::to_string(platform::processId()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override {
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(folder_, ignored)) {
            ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        fs::remove_all(folder_, ignored);
    }

    fs::path folder_;
};

TEST(WindowsSessionLock, HeldLockIsBusyUntilReleasedFromAnyThreadOrProcessPart) {
    const auto name = uniqueName("session");
    auto first = platform::SessionLock::tryAcquire(name);
    ASSERT_EQ(first.outcome, platform::SessionLock::Outcome::Acquired);
    // The owning thread may take a Win32 mutex again; the lock must still say Busy.
    EXPECT_EQ(platform::SessionLock::tryAcquire(name).outcome,
              platform::SessionLock::Outcome::Busy);
    platform::SessionLock::Outcome fromOtherThread{};
    std::thread([&] { fromOtherThread = platform::SessionLock::tryAcquire(name).outcome; })
        .join();
    EXPECT_EQ(fromOtherThread, platform::SessionLock::Outcome::Busy);

    first.lock = {};
    EXPECT_EQ(platform::SessionLock::tryAcquire(name).outcome,
              platform::SessionLock::Outcome::Acquired);
}

TEST(WindowsSessionLock, AMutexAbandonedByItsThreadCountsAsFree) {
    const auto name = uniqueName("abandoned");
    // Another holder of the mutex (a thread that ends while it owns it).
    HANDLE raw = ::CreateMutexW(nullptr, FALSE, (L"Local\\" + fs::path(name).wstring()).c_str());
    ASSERT_NE(raw, nullptr);
    std::thread([&] { ASSERT_EQ(::WaitForSingleObject(raw, 0), WAIT_OBJECT_0); }).join();
    EXPECT_EQ(platform::SessionLock::tryAcquire(name).outcome,
              platform::SessionLock::Outcome::Acquired);
    ::CloseHandle(raw);
}

TEST(WindowsSessionLock, FolderScopedLocksAreDistinctPerFolder) {
    const auto name = uniqueName("scoped");
    auto a = platform::SessionLock::tryAcquireIn("C:\\one", name);
    ASSERT_EQ(a.outcome, platform::SessionLock::Outcome::Acquired);
    EXPECT_EQ(platform::SessionLock::tryAcquireIn("C:\\one", name).outcome,
              platform::SessionLock::Outcome::Busy);
    EXPECT_EQ(platform::SessionLock::tryAcquireIn("C:\\two", name).outcome,
              platform::SessionLock::Outcome::Acquired);
}

TEST(WindowsMachineLock, SecondAttemptIsBusyAndBadNamesFail) {
    const auto name = "Global\\" + uniqueName("machine");
    auto first = platform::MachineLock::tryAcquire(name);
    ASSERT_EQ(first.outcome, platform::MachineLock::Outcome::Acquired);
    EXPECT_EQ(platform::MachineLock::tryAcquire(name).outcome,
              platform::MachineLock::Outcome::Busy);
    first.lock.release();
    EXPECT_EQ(platform::MachineLock::tryAcquire(name).outcome,
              platform::MachineLock::Outcome::Acquired);

    const std::string badNames[] = {"", "Global\\", "Global\\a\\b", std::string("a\0b", 3),
                                    "bad\xFF"};
    for (const auto& bad : badNames) {
        const auto attempt = platform::MachineLock::tryAcquire(bad);
        EXPECT_EQ(attempt.outcome, platform::MachineLock::Outcome::Failed) << bad;
        EXPECT_FALSE(attempt.failure.empty());
    }
}

TEST(WindowsProcessScan, ListsThisProgramByItsFileName) {
    const auto programs = platform::scanRunningPrograms();
    ASSERT_TRUE(programs.has_value());
    wchar_t self[MAX_PATH];
    ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    const std::string expected = fs::path(self).filename().string();
    bool found = false;
    for (const auto& program : *programs) {
        EXPECT_EQ(program.name.find_first_of("\\/"), std::string::npos) << program.name;
        found = found || (program.pid == static_cast<int>(platform::processId()) &&
                          program.name == expected);
    }
    EXPECT_TRUE(found) << expected;
}

TEST(WindowsSystem, KnownFoldersAndTickCount) {
    const auto local = platform::localDataFolder();
    EXPECT_TRUE(local.is_absolute()) << local;
    EXPECT_TRUE(fs::is_directory(local)) << local;
    EXPECT_TRUE(platform::homeFolder().is_absolute());
    const auto first = platform::tickCountMs();
    ::Sleep(20);
    EXPECT_GT(platform::tickCountMs(), first);
}

TEST_F(WindowsFilesTest, ReplaceKeepsTheOldFileUntilTheNewOneIsWhole) {
    const auto file = folder_ / "user.ini";
    ASSERT_TRUE(platform::replaceFileAtomically(file, "first"));
    EXPECT_EQ(contentOf(file), "first");
    ASSERT_TRUE(platform::replaceFileAtomically(file, std::string(100000, 'x')));
    EXPECT_EQ(contentOf(file), std::string(100000, 'x'));
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);

    // A read-only file, and a folder, are refused and left as they were.
    ASSERT_TRUE(::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(platform::replaceFileAtomically(file, "changed"));
    EXPECT_EQ(contentOf(file), std::string(100000, 'x'));
    fs::create_directory(folder_ / "folder");
    EXPECT_FALSE(platform::replaceFileAtomically(folder_ / "folder", "x"));
    EXPECT_TRUE(fs::is_directory(folder_ / "folder"));
}

TEST_F(WindowsFilesTest, WriteMoveAndCreate) {
    const auto a = folder_ / "a";
    const auto b = folder_ / "b";
    ASSERT_FALSE(platform::writeFileDurably(a, bytesOf("new")));
    put(b, "old");
    ASSERT_FALSE(platform::moveReplacing(a, b));
    EXPECT_EQ(contentOf(b), "new");
    EXPECT_FALSE(fs::exists(a));
    EXPECT_TRUE(platform::moveReplacing(a, b));  // the source is gone: an error
    EXPECT_FALSE(platform::syncFolder(folder_));

    EXPECT_EQ(platform::createNewFile(folder_ / "c", "c"), platform::CreateOutcome::Created);
    EXPECT_EQ(contentOf(folder_ / "c"), "c");
    EXPECT_EQ(platform::createNewFile(folder_ / "c", "again"),
              platform::CreateOutcome::AlreadyExists);
    EXPECT_EQ(contentOf(folder_ / "c"), "c");
    fs::create_directory(folder_ / "d");
    EXPECT_EQ(platform::createNewFile(folder_ / "d", "x"), platform::CreateOutcome::AlreadyExists);
    EXPECT_EQ(platform::createNewFile(folder_ / "missing" / "e", "x"),
              platform::CreateOutcome::Failed);
}

// Links made on the host by the test fixture (Wine shows a Unix symbolic link as a reparse
// point): found as links, and never written through.
TEST(WindowsLinks, LinksAreReparsePointsAndAreNotWrittenThrough) {
    const char* folder = std::getenv("VESK2_TEST_LINKS");
    if (folder == nullptr) {
        GTEST_SKIP() << "VESK2_TEST_LINKS names no folder of host-made links";
    }
    const fs::path links(folder);
    EXPECT_EQ(platform::isSymbolicLink(links / "dirlink"), true);
    EXPECT_EQ(platform::isSymbolicLink(links / "dir"), false);
    EXPECT_EQ(platform::isSymbolicLink(links / "target"), false);
    EXPECT_EQ(platform::isSymbolicLink(links / "missing"), std::nullopt);
    // Wine 8 shows only links to folders as reparse points; a link to a file looks like
    // the file itself there.
    if (!underWine()) {
        EXPECT_EQ(platform::isSymbolicLink(links / "link"), true);
        EXPECT_TRUE(platform::writeFileDurably(links / "link", bytesOf("changed")));
        EXPECT_EQ(contentOf(links / "target"), "target\n");
    }
}

TEST_F(WindowsFilesTest, ReaderOpensRegularFilesOnly) {
    put(folder_ / "lines", "one\r\ntwo\nthree");
    platform::RegularFileReader reader;
    ASSERT_EQ(reader.open(folder_ / "lines"), platform::RegularFileReader::OpenStatus::Opened);
    std::string line;
    ASSERT_TRUE(reader.readLine(line, 100));
    EXPECT_EQ(line, "one\r");
    ASSERT_TRUE(reader.readLine(line, 100));
    ASSERT_TRUE(reader.readLine(line, 100));
    EXPECT_EQ(line, "three");
    EXPECT_FALSE(reader.readLine(line, 100));

    using Status = platform::RegularFileReader::OpenStatus;
    EXPECT_EQ(reader.open(folder_ / "missing"), Status::Missing);
    EXPECT_EQ(reader.open(folder_ / "missing" / "deeper"), Status::Missing);
    EXPECT_EQ(reader.open(folder_), Status::Failed);
    EXPECT_EQ(reader.open("\\\\.\\NUL"), Status::Failed);
}

}  // namespace
