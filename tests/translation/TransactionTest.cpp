#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "TestSupport.h"
#include "platform/FileSystem.h"
#include "platform/PathText.h"
#include "support/ChildProcess.h"
#include "support/PlayerNames.h"
#include "support/ReadOnly.h"
#include "translation/GameFolder.h"
#include "translation/Status.h"
#include "translation/Transaction.h"

namespace fs = std::filesystem;
using translation::Result;

namespace {

const fs::path kDll = translation::payloadFiles[0].relativePath();
const fs::path kPak = translation::payloadFiles[1].relativePath();

translation::PayloadData smallPayload() {
    const std::string dll = testsupport::smallDll();
    const std::string pak = testsupport::smallPak();
    return {std::vector<std::uint8_t>(dll.begin(), dll.end()),
            std::vector<std::uint8_t>(pak.begin(), pak.end())};
}

// The real file system with a small payload, a lock of its own, a quiet process guard,
// and a log of every step. Any one step can be made to fail: the failAt-th step overall,
// or the n-th step of one kind; steps of the kinds in failAlways fail every time.
class TestSystem : public translation::TransactionSystem {
public:
    explicit TestSystem(fs::path lockFolder) : lockFolder_(std::move(lockFolder)) {}

    int failAt = 0;
    std::string failKind;
    int failNth = 0;
    std::set<std::string> failAlways;
    std::uint32_t pid = 4242;
    std::uint64_t tick = 987654;
    std::function<void()> onExtract;         // runs inside extractPayload, with the lock held
    fs::path recordFile;                     // the record of unfinished runs; empty: none
    std::optional<std::uint64_t> freeSpace;  // the disk's room; unset: the real one
    std::error_code probeError;              // the early write check's answer

    std::vector<std::string> log;  // "kind path"
    std::string failedStep;        // the kind of the step that was made to fail

    Result checkGameProcess() override {
        return fault("guard", {}) ? Result::GameRunning : Result::Success;
    }
    bool extractPayload(translation::PayloadData& data) override {
        if (fault("extract", {})) {
            return false;
        }
        if (onExtract) {
            onExtract();
        }
        data = smallPayload();
        return true;
    }
    platform::SessionLock::Attempt tryOperationLock() override {
        if (fault("lock", {})) {
            return {platform::SessionLock::Outcome::Busy, {}};
        }
        return platform::SessionLock::tryAcquireIn(lockFolder_, translation::kOperationLockName);
    }
    std::uint32_t processId() override { return pid; }
    std::uint64_t tickCountMs() override { return tick; }
    std::optional<translation::PayloadFacts> payloadFacts() override {
        const auto payload = smallPayload();
        return translation::PayloadFacts{translation::factsOf(payload[0]),
                                         translation::factsOf(payload[1])};
    }
    fs::path runRecordFile() override { return recordFile; }
    std::optional<std::uint64_t> availableSpace(const fs::path& folder) override {
        return freeSpace ? freeSpace : TransactionSystem::availableSpace(folder);
    }
    std::error_code probeWritable(const fs::path& folder) override {
        return probeError ? probeError : TransactionSystem::probeWritable(folder);
    }
    // Unflushed, as writeFile below.
    void replaceFile(const fs::path& path, std::string_view text) override {
        throwIf("replaceFile", path);
        testsupport::writeFile(path, std::string(text));
    }

    bool hasNoReparsePoint(const fs::path& path) override {
        return !fault("hasNoReparsePoint", path) && TransactionSystem::hasNoReparsePoint(path);
    }
    bool exists(const fs::path& path) override {
        throwIf("exists", path);
        return TransactionSystem::exists(path);
    }
    bool isRegularFile(const fs::path& path) override {
        throwIf("isRegularFile", path);
        return TransactionSystem::isRegularFile(path);
    }
    bool createFolder(const fs::path& path) override {
        throwIf("createFolder", path);
        return TransactionSystem::createFolder(path);
    }
    void createFolders(const fs::path& path) override {
        throwIf("createFolders", path);
        TransactionSystem::createFolders(path);
    }
    // Flushing to the device is left out here to keep the many runs of these tests quick;
    // the real system's flushes are covered by the platform tests and the payload test.
    void writeFile(const fs::path& path, std::span<const std::uint8_t> bytes) override {
        throwIf("writeFile", path);
        testsupport::writeFile(path, std::string(bytes.begin(), bytes.end()));
    }
    void moveReplacing(const fs::path& from, const fs::path& to) override {
        throwIf("moveReplacing", from);
        TransactionSystem::moveReplacing(from, to);
    }
    void syncFolder(const fs::path& path) override {
        throwIf("syncFolder", path);
        std::error_code error;
        if (!platform::exists(path, error) || platform::isRegularFile(path, error)) {
            throw fs::filesystem_error("no folder", path,
                                       std::make_error_code(std::errc::not_a_directory));
        }
    }
    std::error_code removeFile(const fs::path& path) noexcept override {
        return fault("removeFile", path) ? std::make_error_code(std::errc::io_error)
                                         : TransactionSystem::removeFile(path);
    }
    std::error_code moveBack(const fs::path& from, const fs::path& to) noexcept override {
        return fault("moveBack", from) ? std::make_error_code(std::errc::io_error)
                                       : TransactionSystem::moveBack(from, to);
    }
    std::error_code removeAll(const fs::path& path) noexcept override {
        return fault("removeAll", path) ? std::make_error_code(std::errc::io_error)
                                        : TransactionSystem::removeAll(path);
    }

    bool logged(const std::string& kind) const {
        return std::any_of(log.begin(), log.end(),
                           [&](const std::string& line) { return line.starts_with(kind + " "); });
    }

private:
    bool fault(const std::string& kind, const fs::path& path) {
        log.push_back(kind + " " + path.filename().string());
        ++calls_;
        const int nth = ++callsOfKind_[kind];
        const bool fail =
            calls_ == failAt || (kind == failKind && nth == failNth) || failAlways.count(kind) != 0;
        if (fail && failedStep.empty()) {
            failedStep = kind;
        }
        return fail;
    }
    void throwIf(const std::string& kind, const fs::path& path) {
        if (fault(kind, path)) {
            throw fs::filesystem_error("injected", path, failError);
        }
    }

public:
    std::error_code failError = std::make_error_code(std::errc::io_error);
    platform::ProcessPresence ownerPresence = platform::ProcessPresence::Gone;
    platform::ProcessPresence processPresence(std::uint32_t, std::uint64_t) override {
        return ownerPresence;
    }

private:
    fs::path lockFolder_;
    int calls_ = 0;
    std::map<std::string, int> callsOfKind_;
};

enum class Mode { Install, Restore };

Result run(Mode mode, const fs::path& game, translation::TransactionSystem& system) {
    return mode == Mode::Install ? translation::install(game, system)
                                 : translation::restore(game, system);
}

class Transaction : public ::testing::Test {
protected:
    fs::path lockFolder() const { return locks_.path(); }
    fs::path game() const { return scratch_.path() / "game"; }

    // A game folder with an unrelated file, plus the payload locations given: the player's
    // own files, or with `ours` the payload's files of an earlier install.
    void makeGame(bool oldDll, bool oldPak, bool ours = false) {
        fs::remove_all(game());
        testsupport::writeFile(game() / "VESK2.exe", "the game itself");
        if (oldDll) {
            testsupport::writeFile(game() / kDll, ours ? testsupport::smallDll() : "old dll");
        }
        if (oldPak) {
            testsupport::writeFile(game() / kPak, ours ? testsupport::smallPak() : "old pak");
        }
    }

    // The journal of the one backup folder left, or nothing.
    std::string leftJournal() const {
        const auto backups = backupFolders();
        if (backups.size() != 1 || !fs::exists(game() / backups[0] / translation::kJournalName)) {
            return {};
        }
        return testsupport::readFile(game() / backups[0] / translation::kJournalName);
    }

    std::vector<std::string> backupFolders() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(game())) {
            if (entry.path().filename().string().starts_with(translation::kBackupFolderPrefix)) {
                found.push_back(entry.path().filename().string());
            }
        }
        return found;
    }

    // True when `after` equals `before` but for folders that hold payload files.
    static ::testing::AssertionResult sameButParentFolders(const testsupport::Snapshot& before,
                                                           const testsupport::Snapshot& after) {
        static const std::set<std::string> parents = {"Vesk2", "Vesk2/Binaries",
                                                      "Vesk2/Binaries/Win64", "Vesk2/Content",
                                                      "Vesk2/Content/Paks"};
        for (const auto& [path, what] : after) {
            const auto old = before.find(path);
            if (old == before.end() && !(what == "dir" && parents.count(path))) {
                return ::testing::AssertionFailure() << "new: " << path;
            }
            if (old != before.end() && old->second != what) {
                return ::testing::AssertionFailure() << "changed: " << path;
            }
        }
        for (const auto& [path, what] : before) {
            if (!after.count(path)) {
                return ::testing::AssertionFailure() << "gone: " << path;
            }
        }
        return ::testing::AssertionSuccess();
    }

    testsupport::ScratchFolder scratch_;
    testsupport::ScratchFolder locks_;
};

Result expectedFor(const std::string& failedStep) {
    if (failedStep == "guard") {
        return Result::GameRunning;
    }
    if (failedStep == "extract") {
        return Result::ArchiveFailed;
    }
    if (failedStep == "lock") {
        return Result::OperationBusy;
    }
    return Result::FileOperationFailed;
}

// Fail every step in turn, one per run: each failure leaves the folder as it was (but for
// new parent folders) with the result that belongs to the step. A failure of the final
// clean-up keeps the completed change and the backup folder.
TEST_F(Transaction, FailureAtEachStepLeavesTheFolderAsItWas) {
    const auto payload = smallPayload();
    const std::string newDll(payload[0].begin(), payload[0].end());
    const std::string newPak(payload[1].begin(), payload[1].end());
    struct Scenario {
        const char* what;
        Mode mode;
        bool oldDll, oldPak;
    };
    const Scenario scenarios[] = {
        {"install into a clean folder", Mode::Install, false, false},
        {"install over both files", Mode::Install, true, true},
        {"install over the pak only", Mode::Install, false, true},
        {"restore both files", Mode::Restore, true, true},
        {"restore the dll only", Mode::Restore, true, false},
    };
    const auto kept = [&](const fs::path& relative) {
        return game() / translation::kKeptFolderName / relative;
    };
    for (const auto& scenario : scenarios) {
        for (int failAt = 1;; ++failAt) {
            SCOPED_TRACE(std::string(scenario.what) + ", failing step " + std::to_string(failAt));
            ASSERT_LT(failAt, 100) << "the run never completes";
            makeGame(scenario.oldDll, scenario.oldPak, scenario.mode == Mode::Restore);
            const auto before = testsupport::snapshot(game());
            TestSystem system(lockFolder());
            system.failAt = failAt;
            const Result result = run(scenario.mode, game(), system);
            const auto after = testsupport::snapshot(game());

            if (system.failedStep.empty()) {
                // Every step has been failed once; this run went through.
                ASSERT_EQ(result, Result::Success);
                EXPECT_TRUE(backupFolders().empty());
                if (scenario.mode == Mode::Install) {
                    EXPECT_EQ(testsupport::readFile(game() / kDll), newDll);
                    EXPECT_EQ(testsupport::readFile(game() / kPak), newPak);
                    // The player's own files are kept where the game does not load them.
                    EXPECT_EQ(fs::exists(kept(kDll)), scenario.oldDll);
                    EXPECT_EQ(fs::exists(kept(kPak)), scenario.oldPak);
                } else {
                    EXPECT_FALSE(fs::exists(game() / kDll));
                    EXPECT_FALSE(fs::exists(game() / kPak));
                    EXPECT_TRUE(fs::is_directory(game() / kDll.parent_path()));
                }
                EXPECT_EQ(testsupport::readFile(game() / "VESK2.exe"), "the game itself");
                break;
            }
            SCOPED_TRACE("failed step: " + system.failedStep);
            EXPECT_EQ(result, expectedFor(system.failedStep));
            if (leftJournal().find("phase placed") != std::string::npos) {
                // After placement (keeping the player's files, the final clean-up): the
                // change is complete, and the backup folder stays with its journal for the
                // next start to finish.
                EXPECT_EQ(backupFolders().size(), 1u);
                EXPECT_EQ(fs::exists(game() / kDll), scenario.mode == Mode::Install);
                continue;
            }
            EXPECT_TRUE(sameButParentFolders(before, after));
            EXPECT_TRUE(backupFolders().empty());
        }
    }
}

TEST_F(Transaction, FailedUndoKeepsTheBackupFolder) {
    makeGame(true, true);
    TestSystem system(lockFolder());
    // Placing index 1's new file (the fourth rename) fails, and so does every move back.
    system.failKind = "moveReplacing";
    system.failNth = 4;
    system.failAlways = {"moveBack"};
    EXPECT_EQ(translation::install(game(), system), Result::RollbackFailed);

    const auto backups = backupFolders();
    ASSERT_EQ(backups.size(), 1u);
    const fs::path backup = game() / backups[0];
    EXPECT_EQ(testsupport::readFile(backup / "0.old"), "old dll");
    EXPECT_EQ(testsupport::readFile(backup / "1.old"), "old pak");
    EXPECT_EQ(testsupport::readFile(backup / "1"), testsupport::smallPak());  // never placed
    // Undo runs from the last index to the first, and tries every step.
    std::vector<std::string> undo;
    for (const auto& line : system.log) {
        if (line.starts_with("moveBack") || line.starts_with("removeFile")) {
            undo.push_back(line);
        }
    }
    EXPECT_EQ(undo, (std::vector<std::string>{"moveBack 1.old", "removeFile dxgi.dll",
                                              "moveBack 0.old"}));
}

TEST_F(Transaction, RollbackOrderPutsEverythingBack) {
    makeGame(true, true);
    const auto before = testsupport::snapshot(game());
    TestSystem system(lockFolder());
    system.failKind = "moveReplacing";
    system.failNth = 4;
    EXPECT_EQ(translation::install(game(), system), Result::FileOperationFailed);
    EXPECT_TRUE(sameButParentFolders(before, testsupport::snapshot(game())));
    EXPECT_TRUE(backupFolders().empty());
}

TEST_F(Transaction, RefusedGameFoldersTouchNothing) {
    fs::create_directories(scratch_.path() / "empty");
    testsupport::writeFile(scratch_.path() / "rel/x", "x");
    const fs::path cases[] = {"", "rel", scratch_.path() / "missing", scratch_.path() / "empty"};
    for (const auto& folder : cases) {
        for (Mode mode : {Mode::Install, Mode::Restore}) {
            TestSystem system(lockFolder());
            EXPECT_EQ(run(mode, folder, system), Result::InvalidGamePath) << folder;
            EXPECT_FALSE(system.logged("lock")) << folder;
        }
    }
}

TEST_F(Transaction, LinksAndFoldersAtPayloadLocationsAreRefusedBeforeWriting) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& game, const fs::path& elsewhere)> prepare;
    };
    const Case cases[] = {
        {"game folder is a link",
         [](const fs::path& game, const fs::path& elsewhere) {
             fs::rename(game, elsewhere / "real-game");
             fs::create_directory_symlink(elsewhere / "real-game", game);
         }},
        {"Vesk2 is a link",
         [](const fs::path& game, const fs::path& elsewhere) {
             fs::create_directories(elsewhere / "Vesk2");
             fs::create_directory_symlink(elsewhere / "Vesk2", game / "Vesk2");
         }},
        {"Vesk2/Binaries is a link",
         [](const fs::path& game, const fs::path& elsewhere) {
             fs::create_directories(game / "Vesk2");
             fs::create_directories(elsewhere / "Binaries");
             fs::create_directory_symlink(elsewhere / "Binaries", game / "Vesk2/Binaries");
         }},
        {"Win64 is a link",
         [](const fs::path& game, const fs::path& elsewhere) {
             fs::create_directories(game / "Vesk2/Binaries");
             fs::create_directories(elsewhere / "Win64");
             fs::create_directory_symlink(elsewhere / "Win64", game / "Vesk2/Binaries/Win64");
         }},
        {"dxgi.dll is a link",
         [](const fs::path& game, const fs::path& elsewhere) {
             fs::create_directories(game / kDll.parent_path());
             testsupport::writeFile(elsewhere / "dxgi.dll", "someone else's");
             fs::create_symlink(elsewhere / "dxgi.dll", game / kDll);
         }},
        {"the pak is a dangling link",
         [](const fs::path& game, const fs::path& elsewhere) {
             fs::create_directories(game / kPak.parent_path());
             fs::create_symlink(elsewhere / "nothing", game / kPak);
         }},
        {"Paks is a link",
         [](const fs::path& game, const fs::path& elsewhere) {
             fs::create_directories(game / "Vesk2/Content");
             fs::create_directories(elsewhere / "Paks");
             fs::create_directory_symlink(elsewhere / "Paks", game / "Vesk2/Content/Paks");
         }},
        {"a folder named dxgi.dll",
         [](const fs::path& game, const fs::path&) {
             fs::create_directories(game / kDll / "inner");
         }},
        {"a folder named like the pak",
         [](const fs::path& game, const fs::path&) { fs::create_directories(game / kPak); }},
    };
    for (const auto& c : cases) {
        for (Mode mode : {Mode::Install, Mode::Restore}) {
            SCOPED_TRACE(std::string(c.what) + (mode == Mode::Install ? ", install" : ", restore"));
            const fs::path elsewhere = scratch_.path() / "elsewhere";
            fs::remove_all(elsewhere);
            fs::create_directories(elsewhere);
            makeGame(false, false);
            try {
                c.prepare(game(), elsewhere);
            } catch (const fs::filesystem_error&) {
#ifdef _WIN32
                // Windows gives links to privileged users only, and Wine none at all; the
                // platform tests check the reparse-point test on links made by the host.
                continue;
#else
                throw;
#endif
            }
            const auto before = testsupport::snapshot(scratch_.path());
            TestSystem system(lockFolder());
            EXPECT_EQ(run(mode, game(), system), Result::FileOperationFailed);
            EXPECT_FALSE(system.logged("createFolder"));
            EXPECT_FALSE(system.logged("moveReplacing"));
            EXPECT_EQ(before, testsupport::snapshot(scratch_.path()));
        }
    }
}

TEST_F(Transaction, RestoreWithNothingToRemoveNeverReadsTheArchive) {
    makeGame(false, false);
    const auto before = testsupport::snapshot(game());
    TestSystem system(lockFolder());
    system.failAlways = {"extract"};
    EXPECT_EQ(translation::restore(game(), system), Result::Success);
    EXPECT_FALSE(system.logged("extract"));
    EXPECT_TRUE(system.logged("createFolder"));  // a backup folder came and went
    EXPECT_EQ(before, testsupport::snapshot(game()));
}

TEST_F(Transaction, InstallOverAnInstallReplacesTheFiles) {
    makeGame(false, false);
    TestSystem first(lockFolder());
    ASSERT_EQ(translation::install(game(), first), Result::Success);
    testsupport::writeFile(game() / kDll, "tampered");
    TestSystem second(lockFolder());
    second.tick += 1;
    EXPECT_EQ(translation::install(game(), second), Result::Success);
    EXPECT_EQ(testsupport::readFile(game() / kDll), testsupport::smallDll());
    EXPECT_TRUE(backupFolders().empty());
}

// A player's original dxgi.dll often carries the read-only attribute, and so may what an
// earlier install left. The run still ends in Success with nothing left behind: the
// displaced file is removed with the backup folder.
TEST_F(Transaction, ReadOnlyFilesAreReplacedAndRemovedWithoutLeftovers) {
    makeGame(true, true);
    ASSERT_TRUE(testsupport::makeReadOnly(game() / kDll));
    ASSERT_TRUE(testsupport::makeReadOnly(game() / kPak));
    TestSystem install(lockFolder());
    EXPECT_EQ(translation::install(game(), install), Result::Success);
    EXPECT_EQ(testsupport::readFile(game() / kDll), testsupport::smallDll());
    EXPECT_TRUE(backupFolders().empty());

    ASSERT_TRUE(testsupport::makeReadOnly(game() / kDll));
    TestSystem restore(lockFolder());
    restore.tick += 1;
    EXPECT_EQ(translation::restore(game(), restore), Result::Success);
    // The player's own files, kept by the install, are back.
    EXPECT_EQ(testsupport::readFile(game() / kDll), "old dll");
    EXPECT_EQ(testsupport::readFile(game() / kPak), "old pak");
    EXPECT_FALSE(fs::exists(game() / translation::kKeptFolderName));
    EXPECT_TRUE(backupFolders().empty());
}

// Install and restore in game folders named in every script players use, and in one deeper
// than 300 characters; the folder is accepted, shown as translated in between, and left
// with exactly the payload's bytes and no backup folder.
TEST_F(Transaction, InstallAndRestoreInPlayersFolders) {
    std::vector<std::pair<std::string, fs::path>> folders;
    for (const auto& name : testsupport::playerNames()) {
        folders.emplace_back(name.name, testsupport::playerPath(name) / "VESK2");
    }
    folders.emplace_back("deeper than 300", testsupport::deepFolder(300) / "VESK2");
    for (const auto& [what, relative] : folders) {
        SCOPED_TRACE(what);
        const fs::path folder = scratch_.path() / relative;
        testsupport::writeFile(folder / "Vesk2.exe", "the game itself");
        ASSERT_EQ(translation::normalizeGameDirectory(folder), folder);

        TestSystem install(lockFolder());
        ASSERT_EQ(translation::install(folder, install), Result::Success);
        EXPECT_EQ(testsupport::readFile(folder / kDll), testsupport::smallDll());
        EXPECT_EQ(testsupport::readFile(folder / kPak), testsupport::smallPak());
        // The small archive's own files, as its index would give them.
        const auto dllFacts = translation::fileFacts(folder / kDll);
        const auto pakFacts = translation::fileFacts(folder / kPak);
        ASSERT_TRUE(dllFacts && pakFacts);
        const translation::PayloadFacts facts{*dllFacts, *pakFacts};
        EXPECT_TRUE(translation::isTranslated(folder, facts));

        TestSystem restore(lockFolder());
        restore.tick += 1;
        ASSERT_EQ(translation::restore(folder, restore), Result::Success);
        std::error_code error;
        EXPECT_FALSE(platform::exists(folder / kDll, error));
        EXPECT_FALSE(translation::isTranslated(folder, facts));
        for (const auto* system : {&install, &restore}) {
            const fs::path backup =
                folder / (std::string(translation::kBackupFolderPrefix) +
                          std::to_string(system->pid) + "-" + std::to_string(system->tick));
            EXPECT_FALSE(platform::exists(backup, error));
        }
        EXPECT_EQ(testsupport::readFile(folder / "Vesk2.exe"), "the game itself");
        EXPECT_FALSE(error) << error.message();
    }
}

TEST_F(Transaction, BackupFolderNameAndAnExistingOne) {
    makeGame(true, false);
    TestSystem probe(lockFolder());
    probe.pid = 17;
    probe.tick = 120034;
    ASSERT_EQ(translation::install(game(), probe), Result::Success);
    EXPECT_TRUE(std::count(probe.log.begin(), probe.log.end(),
                           "createFolder .vesk2-translation-17-120034"));

    // Whatever already has this run's name is left alone: a folder or a file.
    for (bool asFolder : {true, false}) {
        makeGame(true, false);
        const fs::path taken = game() / ".vesk2-translation-17-120034";
        if (asFolder) {
            testsupport::writeFile(taken / "keep", "earlier run");
        } else {
            testsupport::writeFile(taken, "a file");
        }
        const auto before = testsupport::snapshot(game());
        TestSystem system(lockFolder());
        system.pid = 17;
        system.tick = 120034;
        EXPECT_EQ(translation::install(game(), system), Result::FileOperationFailed);
        EXPECT_EQ(before, testsupport::snapshot(game())) << (asFolder ? "folder" : "file");
    }
}

// ---- Others' files at the payload's places ----------------------------------------------

// Another mod's files are kept through an install, byte for byte, in the documented place
// where the game does not load them, and come back with the restore; a file the install put
// over nothing is simply removed. Binary content (NUL, CR LF, high bytes) must come back
// unchanged.
TEST_F(Transaction, OthersFilesAreKeptThroughInstallAndRestore) {
    const std::string injector("MZ\x90\0\x03 graphics injector\r\n\xff\xfe", 27);
    struct Case {
        const char* what;
        bool dll, pak;
    };
    for (const Case& c : {Case{"another dxgi.dll", true, false}, Case{"a stray pak", false, true},
                          Case{"both", true, true}}) {
        SCOPED_TRACE(c.what);
        makeGame(false, false);
        if (c.dll) {
            testsupport::writeFile(game() / kDll, injector);
        }
        if (c.pak) {
            testsupport::writeFile(game() / kPak, "someone's pak");
        }
        const auto before = testsupport::snapshot(game());

        TestSystem install(lockFolder());
        const auto installed = translation::installRun(game(), install);
        ASSERT_EQ(installed.result, Result::Success);
        std::vector<std::size_t> expected;
        if (c.dll) {
            expected.push_back(0);
        }
        if (c.pak) {
            expected.push_back(1);
        }
        EXPECT_EQ(installed.setAside, expected);
        EXPECT_EQ(testsupport::readFile(game() / kDll), testsupport::smallDll());
        if (c.dll) {
            EXPECT_EQ(testsupport::readFile(translation::keptPath(game(), 0)), injector);
        }
        // Nothing is kept under Paks, where the engine would load any pak.
        for (const auto& entry : fs::recursive_directory_iterator(game() / "Vesk2/Content/Paks")) {
            EXPECT_EQ(entry.path().filename(), kPak.filename());
        }

        // An install over the tool's own install keeps the kept files as they are.
        TestSystem again(lockFolder());
        again.tick += 1;
        const auto reinstalled = translation::installRun(game(), again);
        ASSERT_EQ(reinstalled.result, Result::Success);
        EXPECT_TRUE(reinstalled.setAside.empty());

        TestSystem restore(lockFolder());
        restore.tick += 2;
        ASSERT_EQ(translation::restore(game(), restore), Result::Success);
        EXPECT_TRUE(sameButParentFolders(before, testsupport::snapshot(game())));
        EXPECT_FALSE(fs::exists(game() / translation::kKeptFolderName));
    }
}

// A restore removes only the payload's own files: another's file at a payload location
// stays, and is reported. A second foreign file installed over stays kept beside the first.
TEST_F(Transaction, RestoreLeavesOthersFilesAndKeepsEveryOriginal) {
    makeGame(false, false);
    testsupport::writeFile(game() / kDll, "first injector");
    TestSystem first(lockFolder());
    ASSERT_EQ(translation::install(game(), first), Result::Success);

    // Another mod overwrites the tool's dll; the next install keeps that one too.
    testsupport::writeFile(game() / kDll, "second injector");
    TestSystem second(lockFolder());
    second.tick += 1;
    ASSERT_EQ(translation::installRun(game(), second).setAside, std::vector<std::size_t>{0});
    const fs::path kept = translation::keptPath(game(), 0);
    EXPECT_EQ(testsupport::readFile(kept), "second injector");
    EXPECT_EQ(testsupport::readFile(fs::path(kept) += ".1"), "first injector");

    // The player puts a mod's dll back by hand: restore leaves it and removes only the pak.
    testsupport::writeFile(game() / kDll, "hand-placed");
    TestSystem restore(lockFolder());
    restore.tick += 2;
    const auto restored = translation::restoreRun(game(), restore);
    ASSERT_EQ(restored.result, Result::Success);
    EXPECT_EQ(restored.leftInPlace, std::vector<std::size_t>{0});
    EXPECT_EQ(testsupport::readFile(game() / kDll), "hand-placed");
    EXPECT_EQ(testsupport::readFile(kept), "second injector");
    EXPECT_FALSE(fs::exists(game() / kPak));
    EXPECT_TRUE(backupFolders().empty());
}

// ---- Early checks -------------------------------------------------------------------------

// A folder that cannot be written, a disk without room and a file in use are told apart, and
// the first two are found before anything is decoded or created.
TEST_F(Transaction, EarlyChecksTellTheCauseBeforeDecoding) {
    const auto payload = smallPayload();
    const std::uint64_t needed = payload[0].size() + payload[1].size();
    struct Case {
        const char* what;
        std::error_code probe;
        std::optional<std::uint64_t> room;
        Result expected;
    };
    const Case cases[] = {
        {"no permission",
         std::make_error_code(std::errc::permission_denied),
         {},
         Result::AccessDenied},
        {"read-only mount",
         std::make_error_code(std::errc::read_only_file_system),
         {},
         Result::AccessDenied},
        {"full disk (probe)",
         std::make_error_code(std::errc::no_space_on_device),
         {},
         Result::NotEnoughSpace},
        {"room for one file only", {}, payload[0].size(), Result::NotEnoughSpace},
    };
    for (const Case& c : cases) {
        for (Mode mode : {Mode::Install, Mode::Restore}) {
            if (mode == Mode::Restore && c.expected == Result::NotEnoughSpace && !c.probe) {
                continue;  // a restore writes no data
            }
            SCOPED_TRACE(std::string(c.what) + (mode == Mode::Install ? ", install" : ", restore"));
            makeGame(true, true, mode == Mode::Restore);
            const auto before = testsupport::snapshot(game());
            TestSystem system(lockFolder());
            system.probeError = c.probe;
            system.freeSpace = c.room;
            const auto report = mode == Mode::Install ? translation::installRun(game(), system)
                                                      : translation::restoreRun(game(), system);
            EXPECT_EQ(report.result, c.expected);
            if (c.expected == Result::NotEnoughSpace) {
                EXPECT_EQ(report.bytesNeeded, mode == Mode::Install ? needed : 0u);
            }
            EXPECT_FALSE(system.logged("extract"));
            EXPECT_FALSE(system.logged("createFolder"));
            EXPECT_EQ(before, testsupport::snapshot(game()));
        }
    }
}

// The same causes met later, in a step that moves or writes, roll back and are told apart.
TEST_F(Transaction, FailuresDuringTheRunNameTheirCause) {
    struct Case {
        std::errc error;
        Result expected;
    };
    for (const Case c : {Case{std::errc::no_space_on_device, Result::NotEnoughSpace},
                         Case{std::errc::permission_denied, Result::AccessDenied},
                         Case{std::errc::text_file_busy, Result::FileInUse},
                         Case{std::errc::device_or_resource_busy, Result::FileInUse},
                         Case{std::errc::io_error, Result::FileOperationFailed}}) {
        SCOPED_TRACE(std::make_error_code(c.error).message());
        makeGame(true, true);
        const auto before = testsupport::snapshot(game());
        TestSystem system(lockFolder());
        system.failKind = "moveReplacing";
        system.failNth = 2;  // placing the new dll
        system.failError = std::make_error_code(c.error);
        EXPECT_EQ(translation::install(game(), system), c.expected);
        EXPECT_TRUE(sameButParentFolders(before, testsupport::snapshot(game())));
        EXPECT_TRUE(backupFolders().empty());
    }
}

#ifndef _WIN32
// A real read-only game folder and payload folder (a mode a player's copy from a disc or a
// read-only mount gives), checked before decoding. Skipped as root, who may write anyway.
TEST_F(Transaction, ReadOnlyFoldersAreRefusedAsSuch) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only folders";
    }
    for (const fs::path& relative : {fs::path(), kDll.parent_path()}) {
        SCOPED_TRACE(relative.string());
        makeGame(true, false);
        const fs::path folder = game() / relative;
        fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);
        TestSystem system(lockFolder());
        EXPECT_EQ(translation::install(game(), system), Result::AccessDenied);
        EXPECT_FALSE(system.logged("extract"));
        fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
        EXPECT_EQ(testsupport::readFile(game() / kDll), "old dll");
    }
}
#endif

// ---- Interrupted runs --------------------------------------------------------------------

// Backup folders a recovery must leave alone: a live owner's, an unreadable journal's, an
// older version's without a journal. A dead owner's is finished.
TEST_F(Transaction, RecoveryFinishesOnlyRunsItCanBeSureOf) {
    struct Case {
        const char* what;
        std::string journal;  // empty: none
        platform::ProcessPresence owner;
        bool finished;
    };
    const std::string sound =
        "vesk2-run 1\nowner 77 5\nmode install\nphase started\n"
        "file 0 foreign 0 1 1\nfile 1 absent 0 1 1\n";
    const Case cases[] = {
        {"dead owner", sound, platform::ProcessPresence::Gone, true},
        {"live owner", sound, platform::ProcessPresence::Running, false},
        {"owner unknown", sound, platform::ProcessPresence::Unknown, false},
        {"torn journal", sound.substr(0, 30), platform::ProcessPresence::Gone, false},
        {"older version's folder", "", platform::ProcessPresence::Gone, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeGame(false, false);
        // Killed after the player's dll was moved aside: the location is empty.
        fs::create_directories(game() / kDll.parent_path());
        const fs::path backup = game() / ".vesk2-translation-77-5";
        testsupport::writeFile(backup / "0.old", "player's dll");
        if (!c.journal.empty()) {
            testsupport::writeFile(backup / translation::kJournalName, c.journal);
        }
        const auto before = testsupport::snapshot(game());
        TestSystem system(lockFolder());
        system.ownerPresence = c.owner;
        const auto report = translation::recoverInterruptedRuns(game(), system);
        if (c.finished) {
            ASSERT_EQ(report.runs.size(), 1u);
            EXPECT_EQ(report.runs[0].outcome, translation::RecoveryOutcome::RolledBack);
            EXPECT_EQ(testsupport::readFile(game() / kDll), "player's dll");
            EXPECT_TRUE(backupFolders().empty());
        } else {
            EXPECT_EQ(before, testsupport::snapshot(game()));
            for (const auto& run : report.runs) {
                EXPECT_EQ(run.outcome, translation::RecoveryOutcome::Kept);
            }
        }
    }
}

// A run finds an interrupted run in another folder through the per-user record, finishes it
// before its own change, and the record forgets both.
TEST_F(Transaction, RecordLeadsToAnInterruptedRunElsewhere) {
    const fs::path other = scratch_.path() / "其他 游戏";
    testsupport::writeFile(other / "Vesk2.exe", "another copy of the game");
    fs::create_directories(other / kDll.parent_path());
    const fs::path backup = other / ".vesk2-translation-78-6";
    testsupport::writeFile(backup / "0.old", "player's dll");
    testsupport::writeFile(backup / translation::kJournalName,
                           "vesk2-run 1\nowner 78 6\nmode install\nphase started\n"
                           "file 0 foreign 0 1 1\nfile 1 absent 0 1 1\n");
    const fs::path record = scratch_.path() / "record" / "unfinished-runs.txt";
    testsupport::writeFile(record, platform::utf8FromPath(other).value() + "\n");

    makeGame(false, false);
    TestSystem system(lockFolder());
    system.recordFile = record;
    const auto report = translation::installRun(game(), system);
    ASSERT_EQ(report.result, Result::Success);
    ASSERT_EQ(report.recovery.runs.size(), 1u);
    EXPECT_EQ(report.recovery.runs[0].gameFolder, other);
    EXPECT_EQ(testsupport::readFile(other / kDll), "player's dll");
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_EQ(testsupport::readFile(record), "");
}

// A role's argument: paths, one per line.
std::string joinPaths(std::initializer_list<fs::path> paths) {
    std::string joined;
    for (const auto& path : paths) {
        joined += platform::utf8FromPath(path).value() + "\n";
    }
    return joined;
}

std::vector<fs::path> splitPaths(const std::string& joined) {
    std::vector<fs::path> paths;
    std::size_t at = 0;
    for (std::size_t end; (end = joined.find('\n', at)) != std::string::npos; at = end + 1) {
        paths.push_back(platform::pathFromUtf8(joined.substr(at, end - at)));
    }
    return paths;
}

// In a child: an install into <game> with the lock of <locks> that, once it holds the lock,
// says so with the file <signals>/started and goes on when <signals>/proceed appears.
const testsupport::ChildRole pausingInstall("pausing-install", [](const std::string& argument) {
    const auto paths = splitPaths(argument);
    TestSystem system(paths.at(1));
    system.onExtract = [&] {
        testsupport::writeFile(paths.at(2) / "started", "");
        testsupport::waitForFile(paths.at(2) / "proceed");
    };
    return static_cast<int>(translation::install(paths.at(0), system));
});

// In a child: takes the operation lock of <locks>, writes "1" (held) or "0" into
// <signals>/held, and waits to be killed.
const testsupport::ChildRole lockHolder("lock-holder", [](const std::string& argument) -> int {
    const auto paths = splitPaths(argument);
    auto attempt =
        platform::SessionLock::tryAcquireIn(paths.at(0), translation::kOperationLockName);
    const bool held = attempt.outcome == platform::SessionLock::Outcome::Acquired;
    testsupport::writeFile(paths.at(1) / "held.tmp", held ? "1" : "0");
    fs::rename(paths.at(1) / "held.tmp", paths.at(1) / "held");
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
});

TEST_F(Transaction, TwoProcessesAtOnceGiveOneBusy) {
    makeGame(false, false);
    testsupport::ScratchFolder signals;
    auto child = testsupport::ChildProcess::start(
        "pausing-install", joinPaths({game(), lockFolder(), signals.path()}));
    ASSERT_TRUE(child.has_value());
    ASSERT_TRUE(testsupport::waitForFile(signals.path() / "started"));  // the child holds the lock

    const auto before = testsupport::snapshot(game());
    TestSystem system(lockFolder());
    system.pid = 5151;
    EXPECT_EQ(translation::install(game(), system), Result::OperationBusy);
    EXPECT_EQ(translation::restore(game(), system), Result::OperationBusy);
    EXPECT_EQ(before, testsupport::snapshot(game()));

    testsupport::writeFile(signals.path() / "proceed", "");
    EXPECT_EQ(child->wait(), static_cast<int>(Result::Success));
    EXPECT_EQ(testsupport::readFile(game() / kDll), testsupport::smallDll());
}

TEST_F(Transaction, KilledHoldersLockIsTakenOver) {
    makeGame(true, true, true);
    // The crashed run left its backup folder behind; it is neither used nor removed.
    testsupport::writeFile(game() / ".vesk2-translation-99-1234/0.old", "from a crash");
    testsupport::ScratchFolder signals;
    auto child =
        testsupport::ChildProcess::start("lock-holder", joinPaths({lockFolder(), signals.path()}));
    ASSERT_TRUE(child.has_value());
    ASSERT_TRUE(testsupport::waitForFile(signals.path() / "held"));
    ASSERT_EQ(testsupport::readFile(signals.path() / "held"), "1");
    {
        TestSystem system(lockFolder());
        EXPECT_EQ(translation::restore(game(), system), Result::OperationBusy);
    }
    child->kill();
    EXPECT_EQ(child->wait(), testsupport::kKilledExitCode);

    TestSystem system(lockFolder());
    EXPECT_EQ(translation::restore(game(), system), Result::Success);
    EXPECT_FALSE(fs::exists(game() / kDll));
    EXPECT_EQ(testsupport::readFile(game() / ".vesk2-translation-99-1234/0.old"), "from a crash");
}

}  // namespace
