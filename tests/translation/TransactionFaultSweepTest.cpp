// The install and restore transaction under every failure it can meet, and under a kill.
//
// Fault sweep: for each game folder state (mode x which payload files were there before),
// every outside step of a run is made to fail in turn; for each such failure the run is
// repeated with each later undo step failing too, and once with all of them failing. After
// every run the invariant is checked: nothing the user had is lost. Each earlier payload
// file is at its place or, only when the result is RollbackFailed, in the run's backup
// folder; every other file of the game folder is untouched; no payload location holds a
// torn file; and the result names the step that failed.
//
// Crash test: a child process runs a real install (flushed writes, real renames) and is
// killed, before and after each of its steps, inside a staging write, and at random
// moments. Each payload location must then hold the old file or the new one whole, or be
// empty with the old one inside a backup folder; one more start (the recovery) must then
// leave exactly the state before the run or exactly the state after it, with no backup
// folder of the run left; and a new install must succeed.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <new>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "platform/PathText.h"
#include "support/ChildProcess.h"
#include "translation/Transaction.h"

namespace fs = std::filesystem;
using translation::Result;

namespace {

constexpr std::size_t kCount = translation::kPayloadFileCount;
constexpr std::uint32_t kPid = 31337;
constexpr std::uint64_t kTick = 4200042;
// The backup folder of an earlier run that was killed; no run may touch it.
constexpr std::string_view kStaleBackupFolder = ".vesk2-translation-1-2";

fs::path location(const fs::path& game, std::size_t index) {
    return game / translation::payloadFiles[index].relativePath();
}

fs::path runBackupFolder(const fs::path& game) {
    return game / (std::string(translation::kBackupFolderPrefix) + std::to_string(kPid) + "-" +
                   std::to_string(kTick));
}

std::optional<std::string> fileContent(const fs::path& path) {
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(path, error))) {
        return std::nullopt;
    }
    return testsupport::readFile(path);
}

enum class Mode { Install, Restore };

const char* modeName(Mode mode) {
    return mode == Mode::Install ? "install" : "restore";
}

Result run(Mode mode, const fs::path& game, translation::TransactionSystem& system) {
    return mode == Mode::Install ? translation::install(game, system)
                                 : translation::restore(game, system);
}

// One game folder before a run: which payload files it holds (with which bytes), and
// unrelated content that no run may touch, a stale backup folder of an earlier run included.
// What stands at each payload location before a run: for an install the player's own files
// (another mod's), for a restore the payload's files of an earlier install. A restore may
// also find the player's file that install kept.
struct FolderState {
    const char* name;
    bool parents;  // the payload files' folders exist
    std::array<bool, kCount> earlier;
    std::array<bool, kCount> kept{};  // restore only: a kept file waits
};

const FolderState kStates[] = {
    {"bare folder", false, {false, false}},
    {"payload folders, no files", true, {false, false}},
    {"dll only", true, {true, false}},
    {"pak only", true, {false, true}},
    {"both files", true, {true, true}},
    {"both files, the dll's original kept", true, {true, true}, {true, false}},
};

bool hasKept(const FolderState& state) {
    return std::find(state.kept.begin(), state.kept.end(), true) != state.kept.end();
}

std::string earlierContent(Mode mode, std::size_t index);

std::string keptContent(std::size_t index) {
    return "kept original " + std::to_string(index) + ", the user's own";
}

fs::path keptLocation(const fs::path& game, std::size_t index) {
    return translation::keptPath(game, index);
}

void makeGame(const fs::path& game, const FolderState& state, Mode mode) {
    fs::remove_all(game);
    testsupport::writeFile(game / "VESK2.exe", "the game itself");
    testsupport::writeFile(game / "Vesk2/Binaries/Win64/dxgi.dll.old", "not the run's");
    testsupport::writeFile(game / kStaleBackupFolder / "0.old", "an earlier crashed run's");
    for (std::size_t i = 0; i < kCount; ++i) {
        if (state.parents) {
            fs::create_directories(location(game, i).parent_path());
        }
        if (state.earlier[i]) {
            testsupport::writeFile(location(game, i), earlierContent(mode, i));
        }
        if (state.kept[i]) {
            testsupport::writeFile(keptLocation(game, i), keptContent(i));
        }
    }
}

// Everything under the game folder that no run may change: all but the payload locations,
// their folders (a run may create them) and the backup folders of runs under test.
testsupport::Snapshot unrelated(const testsupport::Snapshot& all) {
    testsupport::Snapshot kept;
    for (const auto& [path, what] : all) {
        bool payloadPart = (path.starts_with(translation::kBackupFolderPrefix) &&
                            !path.starts_with(kStaleBackupFolder)) ||
                           path.starts_with(translation::kKeptFolderName);
        for (std::size_t i = 0; i < kCount && !payloadPart; ++i) {
            const fs::path relative = translation::payloadFiles[i].relativePath();
            payloadPart = path == relative.string() ||
                          (what == "dir" && relative.string().starts_with(path + "/"));
        }
        if (!payloadPart) {
            kept.emplace(path, what);
        }
    }
    return kept;
}

struct PayloadBytes {
    std::array<std::string, kCount> files;

    translation::PayloadData data() const {
        translation::PayloadData out;
        for (std::size_t i = 0; i < kCount; ++i) {
            out[i].assign(files[i].begin(), files[i].end());
        }
        return out;
    }
};

const PayloadBytes kSmallPayload{{"new dll bytes: MZ\x90", "new pak bytes: \xe1\x6f\x5a\xc1"}};

std::string earlierContent(Mode mode, std::size_t index) {
    return mode == Mode::Install
               ? "earlier payload file " + std::to_string(index) + ", the user's own"
               : kSmallPayload.files[index];
}

translation::PayloadFacts factsOf(const PayloadBytes& payload) {
    const auto data = payload.data();
    return {translation::factsOf(data[0]), translation::factsOf(data[1])};
}

// What a location holds after a run.
enum class Holds { Missing, Earlier, Kept, New, Torn };

Holds holds(const fs::path& game, std::size_t index, const PayloadBytes& payload, Mode mode,
            const FolderState& state) {
    const auto content = fileContent(location(game, index));
    if (!content) {
        return fs::exists(fs::symlink_status(location(game, index))) ? Holds::Torn : Holds::Missing;
    }
    if (state.earlier[index] && *content == earlierContent(mode, index)) {
        return Holds::Earlier;
    }
    if (state.kept[index] && *content == keptContent(index)) {
        return Holds::Kept;
    }
    return mode == Mode::Install && *content == payload.files[index] ? Holds::New : Holds::Torn;
}

// The state before a run, exactly: each location and kept place as it was.
bool asBefore(const fs::path& game, const FolderState& state, Mode mode,
              const PayloadBytes& payload) {
    for (std::size_t i = 0; i < kCount; ++i) {
        if (holds(game, i, payload, mode, state) !=
                (state.earlier[i] ? Holds::Earlier : Holds::Missing) ||
            fileContent(keptLocation(game, i)) !=
                (state.kept[i] ? std::optional(keptContent(i)) : std::nullopt)) {
            return false;
        }
    }
    return true;
}

// The state after a complete run, exactly: an install's new files in place with the player's
// files kept; a restore's payload files gone with the kept files back in place.
bool asAfter(const fs::path& game, const FolderState& state, Mode mode,
             const PayloadBytes& payload) {
    for (std::size_t i = 0; i < kCount; ++i) {
        const Holds held = holds(game, i, payload, mode, state);
        const auto kept = fileContent(keptLocation(game, i));
        if (mode == Mode::Install) {
            if (held != Holds::New ||
                kept !=
                    (state.earlier[i] ? std::optional(earlierContent(mode, i)) : std::nullopt)) {
                return false;
            }
        } else if (held != (state.kept[i] ? Holds::Kept : Holds::Missing) || kept) {
            return false;
        }
    }
    return true;
}

// The journal of a backup folder, or nothing.
std::optional<std::string> journalOf(const fs::path& backup) {
    return fileContent(backup / translation::kJournalName);
}

// The real file system with a payload from memory, a lock of its own and a quiet process
// guard, where the n-th outside step fails, and after it any chosen undo steps.
class FaultSystem : public translation::TransactionSystem {
public:
    enum class Failure { Error, OutOfMemory };

    FaultSystem(fs::path lockFolder, int failStep, Failure failure)
        : lockFolder_(std::move(lockFolder)), failStep_(failStep), failure_(failure) {}

    std::vector<int> failUndo;  // undo steps (counted from 1 after the failure) that fail
    bool failEveryUndo = false;

    bool injected() const { return !failedKind_.empty(); }
    const std::string& failedKind() const { return failedKind_; }
    Failure failure() const { return failure_; }
    int undoSteps() const { return undoSteps_; }
    bool undoFailed(const std::string& kind) const { return failedUndoKinds_.count(kind) != 0; }
    const std::string& trace() const { return trace_; }

    Result checkGameProcess() override {
        return step("guard") ? Result::GameRunning : Result::Success;
    }
    bool extractPayload(translation::PayloadData& data) override {
        if (step("extract")) {
            return false;
        }
        data = kSmallPayload.data();
        return true;
    }
    platform::SessionLock::Attempt tryOperationLock() override {
        if (step("lock")) {
            return {};  // the lock file cannot be opened
        }
        return platform::SessionLock::tryAcquireIn(lockFolder_, translation::kOperationLockName);
    }
    std::uint32_t processId() override { return kPid; }
    std::uint64_t tickCountMs() override { return kTick; }
    std::optional<translation::PayloadFacts> payloadFacts() override {
        return factsOf(kSmallPayload);
    }
    fs::path runRecordFile() override { return {}; }
    // Unflushed, as writeFile below.
    void replaceFile(const fs::path& path, std::string_view text) override {
        throwingStep("replaceFile", path);
        testsupport::writeFile(path, std::string(text));
    }
    std::error_code probeWritable(const fs::path&) override { return {}; }

    bool hasNoReparsePoint(const fs::path& path) override {
        return !step("hasNoReparsePoint") && TransactionSystem::hasNoReparsePoint(path);
    }
    bool exists(const fs::path& path) override {
        throwingStep("exists", path);
        return TransactionSystem::exists(path);
    }
    bool isRegularFile(const fs::path& path) override {
        throwingStep("isRegularFile", path);
        return TransactionSystem::isRegularFile(path);
    }
    bool createFolder(const fs::path& path) override {
        throwingStep("createFolder", path);
        return TransactionSystem::createFolder(path);
    }
    void createFolders(const fs::path& path) override {
        throwingStep("createFolders", path);
        TransactionSystem::createFolders(path);
    }
    // Unflushed: the sweep makes thousands of runs; the crash test below uses real flushes.
    void writeFile(const fs::path& path, std::span<const std::uint8_t> bytes) override {
        throwingStep("writeFile", path);
        testsupport::writeFile(path, std::string(bytes.begin(), bytes.end()));
    }
    void moveReplacing(const fs::path& from, const fs::path& to) override {
        throwingStep("moveReplacing", from);
        TransactionSystem::moveReplacing(from, to);
    }
    void syncFolder(const fs::path& path) override { throwingStep("syncFolder", path); }
    std::error_code removeFile(const fs::path& path) noexcept override {
        return step("removeFile") ? std::make_error_code(std::errc::io_error)
                                  : TransactionSystem::removeFile(path);
    }
    std::error_code moveBack(const fs::path& from, const fs::path& to) noexcept override {
        return step("moveBack") ? std::make_error_code(std::errc::io_error)
                                : TransactionSystem::moveBack(from, to);
    }
    std::error_code removeAll(const fs::path& path) noexcept override {
        return step("removeAll") ? std::make_error_code(std::errc::io_error)
                                 : TransactionSystem::removeAll(path);
    }

private:
    // True when this step is to fail. Steps before the injected failure count towards
    // failStep; steps after it are undo (or clean-up) steps.
    bool step(const char* kind) {
        trace_ += kind;
        trace_ += ' ';
        if (!injected()) {
            if (++mainSteps_ != failStep_) {
                return false;
            }
            failedKind_ = kind;
            trace_ += "(failed) ";
            return true;
        }
        ++undoSteps_;
        const bool fail = failEveryUndo ||
                          std::find(failUndo.begin(), failUndo.end(), undoSteps_) != failUndo.end();
        if (fail) {
            trace_ += "(failed) ";
            failedUndoKinds_.insert(kind);
        }
        return fail;
    }

    void throwingStep(const char* kind, const fs::path& path) {
        const bool before = injected();
        if (!step(kind)) {
            return;
        }
        if (failure_ == Failure::OutOfMemory && !before) {
            throw std::bad_alloc();
        }
        throw fs::filesystem_error("injected", path, std::make_error_code(std::errc::io_error));
    }

    fs::path lockFolder_;
    int failStep_;
    Failure failure_;
    int mainSteps_ = 0;
    int undoSteps_ = 0;
    std::string failedKind_;
    std::set<std::string> failedUndoKinds_;
    std::string trace_;
};

// The result a run owes for its first failed step.
Result expectedResult(const FaultSystem& system) {
    const std::string& kind = system.failedKind();
    const bool codeCarrying = kind == "guard" || kind == "extract";
    if (system.failure() == FaultSystem::Failure::OutOfMemory && !codeCarrying) {
        return Result::FileOperationFailed;
    }
    if (kind == "guard") {
        return Result::GameRunning;
    }
    if (kind == "extract") {
        return Result::ArchiveFailed;
    }
    return Result::FileOperationFailed;
}

class TransactionFaultSweep : public ::testing::Test {
protected:
    fs::path game() const { return scratch_.path() / "game"; }

    // Checks the invariant after one run of the sweep.
    ::testing::AssertionResult invariantHolds(Mode mode, const FolderState& state,
                                              const testsupport::Snapshot& before, Result result,
                                              const FaultSystem& system) const {
        auto fail = [&]() {
            return ::testing::AssertionFailure()
                   << modeName(mode) << ", " << state.name << ", result "
                   << translation::resultName(result) << ", steps: " << system.trace() << "\n";
        };
        const auto after = testsupport::snapshot(game());
        if (unrelated(after) != unrelated(before)) {
            return fail() << "a file outside the payload locations changed";
        }
        const fs::path backup = runBackupFolder(game());
        const bool backupLeft = fs::exists(backup);
        for (std::size_t i = 0; i < kCount; ++i) {
            if (holds(game(), i, kSmallPayload, mode, state) == Holds::Torn) {
                return fail() << "payload location " << i << " holds a torn or foreign file";
            }
        }
        const bool complete = asAfter(game(), state, mode, kSmallPayload);

        if (result == Result::Success) {
            // A failed step may end in Success only where it was a best-effort one: tidying
            // the kept folder's empty folders after a restore brought kept files back.
            if (system.injected() && !(mode == Mode::Restore && hasKept(state))) {
                return fail() << "a failed step was reported as success";
            }
            if (!complete || backupLeft) {
                return fail() << "a run reported as a success must be complete and clean";
            }
            return ::testing::AssertionSuccess();
        }
        if (!system.injected()) {
            return fail() << "an undisturbed run must complete";
        }
        // Every file the player had is at its place, at its kept place, or in the backup.
        const auto safe = [&](std::size_t i) {
            const auto wanted = earlierContent(mode, i);
            return !state.earlier[i] || fileContent(location(game(), i)) == wanted ||
                   fileContent(keptLocation(game(), i)) == wanted ||
                   fileContent(backup / (std::to_string(i) + ".old")) == wanted ||
                   mode == Mode::Restore;  // the payload's own files are no loss
        };
        const auto keptSafe = [&](std::size_t i) {
            return !state.kept[i] || fileContent(keptLocation(game(), i)) == keptContent(i) ||
                   fileContent(location(game(), i)) == keptContent(i);
        };
        for (std::size_t i = 0; i < kCount; ++i) {
            if (!safe(i) || !keptSafe(i)) {
                return fail() << "the player's file " << i << " is lost";
            }
        }
        if (result == Result::RollbackFailed) {
            if (!backupLeft) {
                return fail() << "RollbackFailed without the backup folder";
            }
            return ::testing::AssertionSuccess();
        }
        if (result != expectedResult(system)) {
            return fail() << "the result does not name the failed step " << system.failedKind();
        }
        const auto journal = journalOf(backup);
        if (journal && journal->find("phase placed") != std::string::npos) {
            // Failed after placement: the change stands, and the backup folder with its
            // journal stays for the next start to finish.
            for (std::size_t i = 0; i < kCount; ++i) {
                const Holds held = holds(game(), i, kSmallPayload, mode, state);
                if (mode == Mode::Install && held != Holds::New) {
                    return fail() << "a failure after placement must keep the new files";
                }
            }
            return ::testing::AssertionSuccess();
        }
        if (!asBefore(game(), state, mode, kSmallPayload)) {
            return fail() << "a rolled-back run did not restore the folder";
        }
        // A backup folder may stay only when removing it was one of the failing steps; it
        // then holds nothing the user needs, as every earlier file is back at its place.
        if (backupLeft && !system.undoFailed("removeAll")) {
            return fail() << "the backup folder was left behind";
        }
        return ::testing::AssertionSuccess();
    }

    testsupport::ScratchFolder scratch_;
    testsupport::ScratchFolder locks_;
};

TEST_F(TransactionFaultSweep, NoFailureEverLosesAnEarlierFile) {
    int scenarios = 0;
    for (const Mode mode : {Mode::Install, Mode::Restore}) {
        for (const auto& state : kStates) {
            if (mode == Mode::Install && hasKept(state)) {
                continue;
            }
            for (const auto failure :
                 {FaultSystem::Failure::Error, FaultSystem::Failure::OutOfMemory}) {
                for (int failStep = 1;; ++failStep) {
                    ASSERT_LT(failStep, 200) << "a run that never ends";
                    // First without undo failures, to learn how many undo steps follow.
                    makeGame(game(), state, mode);
                    const auto before = testsupport::snapshot(game());
                    FaultSystem first(locks_.path(), failStep, failure);
                    const Result firstResult = run(mode, game(), first);
                    ++scenarios;
                    ASSERT_TRUE(invariantHolds(mode, state, before, firstResult, first));
                    if (!first.injected()) {
                        break;  // every step has failed once
                    }
                    const int undo = first.undoSteps();
                    for (int failUndo = 1; failUndo <= undo + (undo > 1 ? 1 : 0); ++failUndo) {
                        makeGame(game(), state, mode);
                        FaultSystem system(locks_.path(), failStep, failure);
                        if (failUndo <= undo) {
                            system.failUndo = {failUndo};
                        } else {
                            system.failEveryUndo = true;
                        }
                        const Result result = run(mode, game(), system);
                        ++scenarios;
                        ASSERT_TRUE(invariantHolds(mode, state, before, result, system));
                    }
                }
            }
        }
    }
    std::printf("transaction fault sweep: %d scenarios\n", scenarios);
}

// The real file system as the program uses it, with a kill point: the process kills itself
// at step point `killAt` (before each step an odd point, after it, or halfway through a
// staging write, the even point after).
class KillSystem : public translation::TransactionSystem {
public:
    KillSystem(fs::path lockFolder, const PayloadBytes& payload, int killAt)
        : lockFolder_(std::move(lockFolder)), payload_(payload), killAt_(killAt) {}

    Result checkGameProcess() override {
        point();
        point();
        return Result::Success;
    }
    bool extractPayload(translation::PayloadData& data) override {
        point();
        data = payload_.data();
        point();
        return true;
    }
    platform::SessionLock::Attempt tryOperationLock() override {
        point();
        auto attempt =
            platform::SessionLock::tryAcquireIn(lockFolder_, translation::kOperationLockName);
        point();
        return attempt;
    }
    std::optional<translation::PayloadFacts> payloadFacts() override { return factsOf(payload_); }
    // The record of unfinished runs lies beside the lock.
    fs::path runRecordFile() override { return lockFolder_ / "unfinished-runs.txt"; }
    void replaceFile(const fs::path& path, std::string_view text) override {
        point();
        TransactionSystem::replaceFile(path, text);
        point();
    }
    bool createFolder(const fs::path& path) override {
        point();
        const bool created = TransactionSystem::createFolder(path);
        point();
        return created;
    }
    void createFolders(const fs::path& path) override {
        point();
        TransactionSystem::createFolders(path);
        point();
    }
    void writeFile(const fs::path& path, std::span<const std::uint8_t> bytes) override {
        point();
        if (killAt_ == points_ + 1) {
            // Killed halfway through the write: the staged file is torn.
            TransactionSystem::writeFile(path, bytes.first(bytes.size() / 2));
            point();
        }
        TransactionSystem::writeFile(path, bytes);
        point();
    }
    void moveReplacing(const fs::path& from, const fs::path& to) override {
        point();
        TransactionSystem::moveReplacing(from, to);
        point();
    }
    void syncFolder(const fs::path& path) override {
        point();
        TransactionSystem::syncFolder(path);
        point();
    }
    std::error_code removeAll(const fs::path& path) noexcept override {
        point();
        const auto error = TransactionSystem::removeAll(path);
        point();
        return error;
    }

private:
    void point() {
        if (++points_ == killAt_) {
            testsupport::killThisProcess();
        }
    }

    fs::path lockFolder_;
    const PayloadBytes& payload_;
    int killAt_;
    int points_ = 0;
};

// The payload a child installs, by name: "small", or "large" (1 and 2 MiB of random bytes
// from a fixed seed, large enough that a kill often lands inside a flushed write).
const PayloadBytes& payloadNamed(std::string_view name) {
    static const PayloadBytes large = [] {
        PayloadBytes bytes;
        std::mt19937 random(7);
        for (std::size_t i = 0; i < kCount; ++i) {
            bytes.files[i].resize((i + 1) * 1024 * 1024);
            for (char& c : bytes.files[i]) {
                c = static_cast<char>(random());
            }
        }
        return bytes;
    }();
    return name == "large" ? large : kSmallPayload;
}

// In a child: an install (or, with <mode> "restore", a restore) of <game> with the lock of
// <locks> and the payload <name>, killing itself at point <killAt> (0: never). The argument
// is these five, one per line.
const testsupport::ChildRole killableInstall("killable-install", [](const std::string& argument) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    for (std::size_t end; (end = argument.find('\n', at)) != std::string::npos; at = end + 1) {
        parts.push_back(argument.substr(at, end - at));
    }
    if (parts.size() != 5) {
        return 125;
    }
    KillSystem system(platform::pathFromUtf8(parts[1]), payloadNamed(parts[2]),
                      std::stoi(parts[3]));
    return static_cast<int>(run(parts[4] == "restore" ? Mode::Restore : Mode::Install,
                                platform::pathFromUtf8(parts[0]), system));
});

// Runs an install in a child process. The child kills itself at point `killAt` (0: never)
// or is killed by this process after `delay`. True when the child was killed, false when
// it finished with Success; any other ending fails the test.
bool installInChild(const fs::path& game, const fs::path& locks, std::string_view payload,
                    int killAt, std::optional<std::chrono::microseconds> delay = {},
                    Mode mode = Mode::Install) {
    auto child = testsupport::ChildProcess::start(
        "killable-install",
        platform::utf8FromPath(game).value() + "\n" + platform::utf8FromPath(locks).value() + "\n" +
            std::string(payload) + "\n" + std::to_string(killAt) + "\n" + modeName(mode) + "\n");
    EXPECT_TRUE(child.has_value()) << "no child process";
    if (!child) {
        return false;
    }
    if (delay) {
        std::this_thread::sleep_for(*delay);
        child->kill();
    }
    const int code = child->wait();
    if (code == testsupport::kKilledExitCode) {
        return true;
    }
    EXPECT_EQ(code, 0) << "child's exit code";
    return false;
}

// After a kill: each location holds its earlier file or the new one whole, or is empty with
// the earlier file inside a backup folder (or had none); nothing else changed.
::testing::AssertionResult survivesKill(const fs::path& game, const FolderState& state,
                                        const testsupport::Snapshot& before,
                                        const PayloadBytes& payload, Mode mode) {
    const auto after = testsupport::snapshot(game);
    if (unrelated(after) != unrelated(before)) {
        return ::testing::AssertionFailure() << "a file outside the payload locations changed";
    }
    for (std::size_t i = 0; i < kCount; ++i) {
        const Holds held = holds(game, i, payload, mode, state);
        if (held == Holds::Torn) {
            return ::testing::AssertionFailure() << "location " << i << " holds a torn file";
        }
        if (state.kept[i] && held != Holds::Kept &&
            fileContent(keptLocation(game, i)) != keptContent(i)) {
            return ::testing::AssertionFailure() << "kept file " << i << " is lost";
        }
        if (mode == Mode::Restore) {
            continue;  // the payload's own files are no loss
        }
        const std::string earlier = earlierContent(Mode::Install, i);
        if (held != Holds::Missing || !state.earlier[i] ||
            fileContent(keptLocation(game, i)) == earlier) {
            continue;
        }
        bool backedUp = false;
        for (const auto& entry : fs::directory_iterator(game)) {
            backedUp |=
                entry.path().filename().string().starts_with(translation::kBackupFolderPrefix) &&
                fileContent(entry.path() / (std::to_string(i) + ".old")) == earlier;
        }
        if (!backedUp) {
            return ::testing::AssertionFailure() << "earlier payload file " << i << " is lost";
        }
    }
    return ::testing::AssertionSuccess();
}

// After the next start: exactly the state before the run or after it, nothing else
// changed, and no backup folder with a journal left (the stale one, which has none, stays).
::testing::AssertionResult recoveredWhole(const fs::path& game, const FolderState& state,
                                          const testsupport::Snapshot& before,
                                          const PayloadBytes& payload, Mode mode) {
    if (unrelated(testsupport::snapshot(game)) != unrelated(before)) {
        return ::testing::AssertionFailure() << "a file outside the payload locations changed";
    }
    for (const auto& entry : fs::directory_iterator(game)) {
        if (entry.path().filename().string().starts_with(translation::kBackupFolderPrefix) &&
            entry.path().filename() != kStaleBackupFolder) {
            return ::testing::AssertionFailure() << "backup folder left: " << entry.path();
        }
    }
    if (!asBefore(game, state, mode, payload) && !asAfter(game, state, mode, payload)) {
        return ::testing::AssertionFailure() << "neither the state before nor after the run";
    }
    return ::testing::AssertionSuccess();
}

class TransactionCrash : public ::testing::Test {
protected:
    fs::path game() const { return scratch_.path() / "game"; }

    // A killed run leaves a sound folder, the next start makes it whole, and a new install
    // then completes.
    void checkAfterKill(const FolderState& state, const testsupport::Snapshot& before,
                        const PayloadBytes& payload, Mode mode = Mode::Install) {
        EXPECT_TRUE(survivesKill(game(), state, before, payload, mode));
        KillSystem start(locks_.path(), payload, 0);
        // The selected folder is another one: the record names the killed run's folder.
        const auto report = translation::recoverInterruptedRuns(scratch_.path() / "other", start);
        for (const auto& run : report.runs) {
            EXPECT_NE(run.outcome, translation::RecoveryOutcome::Kept);
        }
        EXPECT_TRUE(recoveredWhole(game(), state, before, payload, mode));
        KillSystem again(locks_.path(), payload, 0);
        EXPECT_EQ(translation::install(game(), again), Result::Success);
        for (std::size_t i = 0; i < kCount; ++i) {
            EXPECT_EQ(fileContent(location(game(), i)), payload.files[i]);
        }
    }

    testsupport::ScratchFolder scratch_;
    testsupport::ScratchFolder locks_;
};

TEST_F(TransactionCrash, KilledAtEveryStepLeavesOldOrNewFiles) {
    // Without payload folders, with one earlier file and with both (each kill ends a child
    // process, so the states are a few rather than all).
    // A restore is killed too, in a folder where install had kept the player's dll.
    int kills = 0;
    const std::pair<Mode, FolderState> runs[] = {{Mode::Install, kStates[0]},
                                                 {Mode::Install, kStates[2]},
                                                 {Mode::Install, kStates[4]},
                                                 {Mode::Restore, kStates[5]}};
    for (const auto& [mode, state] : runs) {
        for (int killAt = 1;; ++killAt) {
            SCOPED_TRACE(std::string(modeName(mode)) + ", " + state.name + ", killed at point " +
                         std::to_string(killAt));
            ASSERT_LT(killAt, 200) << "a run that never ends";
            makeGame(game(), state, mode);
            const auto before = testsupport::snapshot(game());
            if (!installInChild(game(), locks_.path(), "small", killAt, std::nullopt, mode)) {
                break;  // the run got past its last kill point
            }
            ++kills;
            checkAfterKill(state, before, kSmallPayload, mode);
            if (HasFailure()) {
                return;
            }
        }
    }
    std::printf("transaction kill test: %d kill points\n", kills);
}

TEST_F(TransactionCrash, KilledAtRandomMomentsLeavesOldOrNewFiles) {
    const PayloadBytes& large = payloadNamed("large");
    const FolderState& state = kStates[4];  // both files there before

    // The length of one undisturbed install sets the range of kill times.
    makeGame(game(), state, Mode::Install);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_FALSE(installInChild(game(), locks_.path(), "large", 0));
    const auto length = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);

    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> delay(0, std::max<long>(1, length.count() * 5 / 4));
    for (int attempt = 0; attempt < 10; ++attempt) {
        const std::chrono::microseconds wait(delay(random));
        SCOPED_TRACE("seed " + std::to_string(seed) + ", kill after " +
                     std::to_string(wait.count()) + " us");
        makeGame(game(), state, Mode::Install);
        const auto before = testsupport::snapshot(game());
        if (installInChild(game(), locks_.path(), "large", 0, wait)) {
            checkAfterKill(state, before, large);
        }
        if (HasFailure()) {
            return;
        }
    }
}

}  // namespace
