#pragma once

// The install and restore transaction: the one operation that changes a game folder.
//
// install puts both payload files into the game folder, restore removes them; nothing
// else in the folder is touched. Each run refuses to start while the game runs, takes the
// session-wide operation lock once without waiting, checks that the folder can be written
// and has room before it decodes anything, moves every file it replaces or removes into a
// private backup folder inside the game folder (".vesk2-translation-<pid>-<ms since
// boot>"), and on any failure puts everything back in reverse order. A run reports exactly
// one Result and never throws. Runs on the caller's thread; a window calls it on a worker.
//
// Other programs' files: a file at a payload location that is not the payload's own (by
// size and CRC-32 against the archive's index) is kept by install under kKeptFolderName at
// the same relative path, where the game does not load it, and put back by restore byte for
// byte. Restore leaves a file that is not the payload's where it is.
//
// Interrupted runs: before its first change a run writes a journal (kJournalName) into its
// backup folder and names the game folder in a per-user record of unfinished runs. A run
// killed midway is finished at the next start (recoverInterruptedRuns) and before every run:
// only once its owner is gone, back to the folder's state before it, or forward when every
// new file is already in place and whole; then its backup folder goes.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "translation/Result.h"
#include "translation/TransactionSystem.h"

namespace translation {

// The first part of every backup folder's name.
inline constexpr std::string_view kBackupFolderPrefix = ".vesk2-translation-";
// The journal inside a backup folder.
inline constexpr std::string_view kJournalName = "journal.txt";
// The folder, inside the game folder, where install keeps others' files it displaced.
inline constexpr std::string_view kKeptFolderName = ".vesk2-originals";

// What became of one interrupted run.
enum class RecoveryOutcome {
    RolledBack,     // the folder is as before that run
    RolledForward,  // that run's change was complete and is kept
    Kept,           // it could not be finished for sure: its backup folder stays
};

struct RecoveredRun {
    std::filesystem::path gameFolder;
    RecoveryOutcome outcome = RecoveryOutcome::Kept;
};

struct RecoveryReport {
    std::vector<RecoveredRun> runs;  // every interrupted run found whose owner is gone
    bool busy = false;               // another run held the operation lock: nothing was done
};

// One install or restore run, told in full.
struct RunReport {
    Result result = Result::FileOperationFailed;
    // NotEnoughSpace: the room the run needs on the game folder's disk, in bytes.
    std::uint64_t bytesNeeded = 0;
    // Install: payload indexes whose earlier file, not the payload's, was kept under
    // kKeptFolderName.
    std::vector<std::size_t> setAside;
    // Restore: payload indexes whose file is not the payload's and was left in place.
    std::vector<std::size_t> leftInPlace;
    // Interrupted runs finished before this one.
    RecoveryReport recovery;
};

Result install(const std::filesystem::path& gameFolder);
Result restore(const std::filesystem::path& gameFolder);

// The same runs with every outside operation going through `system`.
Result install(const std::filesystem::path& gameFolder, TransactionSystem& system);
Result restore(const std::filesystem::path& gameFolder, TransactionSystem& system);

// The same runs, told in full.
RunReport installRun(const std::filesystem::path& gameFolder, TransactionSystem& system);
RunReport restoreRun(const std::filesystem::path& gameFolder, TransactionSystem& system);

// Finishes the interrupted runs of `selectedFolder` (may be empty) and of every folder the
// per-user record names, as a run does before it starts. Takes the operation lock only
// when there is something to finish. Never throws.
RecoveryReport recoverInterruptedRuns(const std::filesystem::path& selectedFolder,
                                      TransactionSystem& system);
RecoveryReport recoverInterruptedRuns(const std::filesystem::path& selectedFolder);

// Where install keeps the earlier file of payload index `index` of `gameFolder`.
std::filesystem::path keptPath(const std::filesystem::path& gameFolder, std::size_t index);

// False when `path` or any of its prefixes ("/", "/a", "/a/b", ...) is a symbolic link
// (on Windows any reparse point: symbolic links, junctions, mount points; the walk starts
// at the root, "C:\", never at the bare drive "C:", which names its current folder).
// Prefixes that cannot be examined (they do not exist) are skipped. Never throws.
bool hasNoReparsePoint(const std::filesystem::path& path);

}  // namespace translation
