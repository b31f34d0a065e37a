// The install and restore transaction. Its steps, in order:
//
//   1  process guard                     8  process guard again
//   2  folder acceptance                 9  create the backup folder, note the game folder
//   3-4 operation lock, tried once          in the record, write the journal
//   5  finish interrupted runs          10  install: stage both files in it, flushed
//   6  pre-check both payload locations,11  process guard a third time
//      tell ours from others', check    12  placement, index 0 then 1; journal "placed"
//      that the folder can be written   13  install: keep others' displaced files
//      and (install) has room           14  remove the backup folder and the record's line
//   7  install: decode the payload
//
// Steps 1 to 9 return directly: nothing has been moved yet. From step 10 a failing step
// throws (its Result, or any other exception), and the one handler rolls back.
//
// The journal holds what the run set out to do: its owner, its mode, and for each payload
// file what stood at its location before (nothing, the payload's own file, another's) with
// whether a kept file waited for it, and the new file's size and CRC-32. Every move is one
// atomic rename, so which moves happened is read off the folder itself; the journal's phase
// says whether placement had ended.

#include "translation/Transaction.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "platform/DurableFile.h"
#include "platform/FileSystem.h"
#include "platform/PathText.h"
#include "translation/GameFolder.h"

namespace fs = std::filesystem;

namespace translation {
namespace {

enum class Mode { Install, Restore };
// What stood at a payload location before the run.
enum class Before { Absent, Ours, Foreign };
enum class Phase { Started, Placed };

constexpr std::string_view kJournalMagic = "vesk2-run 1";

struct Journal {
    std::uint32_t pid = 0;
    std::uint64_t startTime = 0;
    Mode mode = Mode::Install;
    Phase phase = Phase::Started;
    std::array<Before, kPayloadFileCount> before{};
    std::array<bool, kPayloadFileCount> hadKept{};
    PayloadFacts facts{};
};

const char* beforeName(Before b) {
    return b == Before::Absent ? "absent" : b == Before::Ours ? "ours" : "foreign";
}

std::string journalText(const Journal& j) {
    std::ostringstream out;
    out << kJournalMagic << "\n";
    out << "owner " << j.pid << " " << j.startTime << "\n";
    out << "mode " << (j.mode == Mode::Install ? "install" : "restore") << "\n";
    out << "phase " << (j.phase == Phase::Placed ? "placed" : "started") << "\n";
    for (std::size_t i = 0; i < kPayloadFileCount; ++i) {
        out << "file " << i << " " << beforeName(j.before[i]) << " " << (j.hadKept[i] ? 1 : 0)
            << " " << j.facts[i].size << " " << j.facts[i].crc32 << "\n";
    }
    return out.str();
}

std::optional<Journal> parseJournal(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kJournalMagic) {
        return std::nullopt;
    }
    Journal j;
    std::array<bool, kPayloadFileCount> seen{};
    bool owner = false, mode = false, phase = false;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "owner") {
            owner = static_cast<bool>(words >> j.pid >> j.startTime);
        } else if (key == "mode") {
            std::string value;
            words >> value;
            mode = value == "install" || value == "restore";
            j.mode = value == "install" ? Mode::Install : Mode::Restore;
        } else if (key == "phase") {
            std::string value;
            words >> value;
            phase = value == "started" || value == "placed";
            j.phase = value == "placed" ? Phase::Placed : Phase::Started;
        } else if (key == "file") {
            std::size_t index = 0;
            std::string before;
            int kept = 0;
            if (!(words >> index >> before >> kept >> j.facts[index % kPayloadFileCount].size >>
                  j.facts[index % kPayloadFileCount].crc32) ||
                index >= kPayloadFileCount) {
                return std::nullopt;
            }
            if (before == "absent") {
                j.before[index] = Before::Absent;
            } else if (before == "ours") {
                j.before[index] = Before::Ours;
            } else if (before == "foreign") {
                j.before[index] = Before::Foreign;
            } else {
                return std::nullopt;
            }
            j.hadKept[index] = kept != 0;
            seen[index] = true;
        }
    }
    if (!owner || !mode || !phase ||
        !std::all_of(seen.begin(), seen.end(), [](bool b) { return b; })) {
        return std::nullopt;
    }
    return j;
}

fs::path locationOf(const fs::path& gameFolder, std::size_t index) {
    return gameFolder / payloadFiles[index].relativePath();
}
fs::path stagedPath(const fs::path& backup, std::size_t index) {
    return backup / std::to_string(index);
}
fs::path displacedPath(const fs::path& backup, std::size_t index) {
    return backup / (std::to_string(index) + ".old");
}

bool isBackupFolderName(const fs::path& path) {
    const auto name = platform::utf8FromPath(path.filename());
    return name && name->starts_with(kBackupFolderPrefix);
}

// Runs one undo or clean-up step that reports an error code; true when it failed.
template <typename Step>
bool failedStep(Step step) {
    try {
        return static_cast<bool>(step());
    } catch (...) {
        return true;
    }
}

// Whether something is at `path`; an error counts as "yes" (keep, never overwrite).
bool present(TransactionSystem& system, const fs::path& path) {
    try {
        return system.exists(path);
    } catch (...) {
        return true;
    }
}

// ---- The per-user record of unfinished runs: one game folder a line, UTF-8. -------------

std::vector<fs::path> recordedFolders(TransactionSystem& system) {
    std::vector<fs::path> folders;
    const fs::path record = system.runRecordFile();
    if (record.empty()) {
        return folders;
    }
    const auto text = system.readSmallFile(record);
    if (!text) {
        return folders;
    }
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            folders.push_back(platform::pathFromUtf8(line));
        }
    }
    return folders;
}

// Adds `folder` to the record, or removes it. Best effort: the record is a second way to
// find an unfinished run, beside the look into the selected folder.
void updateRecord(TransactionSystem& system, const fs::path& folder, bool add) {
    try {
        const fs::path record = system.runRecordFile();
        const auto text = platform::utf8FromPath(folder);
        if (record.empty() || !text) {
            return;
        }
        std::vector<fs::path> folders = recordedFolders(system);
        const bool listed = std::find(folders.begin(), folders.end(), folder) != folders.end();
        if (add == listed) {
            return;
        }
        std::string out;
        for (const auto& f : folders) {
            if (f != folder) {
                out += platform::utf8FromPath(f).value_or(std::string()) + "\n";
            }
        }
        if (add) {
            out += *text + "\n";
        }
        system.createFolders(record.parent_path());
        system.replaceFile(record, out);
    } catch (...) {
    }
}

// Moves the displaced file `from`, another's, to its kept place. A file kept there by an
// earlier install moves on to the first free "<name>.<n>" beside it, so nothing is lost.
void keepOriginal(TransactionSystem& system, const fs::path& gameFolder, std::size_t index,
                  const fs::path& from) {
    const fs::path kept = keptPath(gameFolder, index);
    system.createFolders(kept.parent_path());
    if (system.exists(kept)) {
        for (int n = 1;; ++n) {
            fs::path older = kept;
            older += "." + std::to_string(n);
            if (!system.exists(older)) {
                system.moveReplacing(kept, older);
                break;
            }
        }
    }
    system.moveReplacing(from, kept);
    system.syncFolder(kept.parent_path());
}

// Removes the kept folder's empty folders after a restore moved files out of it.
void pruneKeptFolders(TransactionSystem& system, const fs::path& gameFolder) {
    const fs::path root = gameFolder / kKeptFolderName;
    for (std::size_t i = 0; i < kPayloadFileCount; ++i) {
        for (fs::path folder = keptPath(gameFolder, i).parent_path();
             folder != root && folder != gameFolder && !folder.empty();
             folder = folder.parent_path()) {
            if (present(system, folder) && !system.folderEntries(folder).empty()) {
                break;
            }
            (void)system.removeFile(folder);
        }
    }
    if (present(system, root) && system.folderEntries(root).empty()) {
        (void)system.removeFile(root);
    }
}

// ---- Recovery -------------------------------------------------------------------------------

class Recovery {
public:
    Recovery(TransactionSystem& system, const fs::path& gameFolder, const fs::path& backup,
             const Journal& journal)
        : system_(system), game_(gameFolder), backup_(backup), j_(journal) {}

    RecoveryOutcome finish() {
        try {
            return j_.mode == Mode::Install ? finishInstall() : finishRestore();
        } catch (...) {
            return RecoveryOutcome::Kept;
        }
    }

private:
    RecoveryOutcome finishInstall() {
        bool whole = j_.phase == Phase::Placed;
        for (std::size_t i = 0; i < kPayloadFileCount && whole; ++i) {
            whole = system_.fileMatches(locationOf(game_, i), j_.facts[i]);
        }
        if (whole) {
            for (std::size_t i = 0; i < kPayloadFileCount; ++i) {
                const fs::path displaced = displacedPath(backup_, i);
                if (j_.before[i] == Before::Foreign && system_.exists(displaced)) {
                    keepOriginal(system_, game_, i, displaced);
                }
            }
            return removeBackup(RecoveryOutcome::RolledForward);
        }
        bool failed = false;
        for (std::size_t i = kPayloadFileCount; i-- > 0;) {
            const fs::path location = locationOf(game_, i);
            const fs::path displaced = displacedPath(backup_, i);
            if (present(system_, displaced)) {
                failed |= failedStep([&] { return system_.moveBack(displaced, location); });
            } else if (j_.before[i] == Before::Absent) {
                if (present(system_, location) && !present(system_, stagedPath(backup_, i))) {
                    // Placed by the run over nothing: removed, but only when it is whole.
                    if (!system_.fileMatches(location, j_.facts[i])) {
                        failed = true;
                        continue;
                    }
                    failed |= failedStep([&] { return system_.removeFile(location); });
                }
            } else if (!present(system_, location)) {
                failed = true;  // the earlier file is neither in place nor in the backup
            }
            syncBestEffort(location.parent_path());
        }
        return failed ? RecoveryOutcome::Kept : removeBackup(RecoveryOutcome::RolledBack);
    }

    RecoveryOutcome finishRestore() {
        if (j_.phase == Phase::Placed) {
            return removeBackup(RecoveryOutcome::RolledForward);
        }
        bool failed = false;
        for (std::size_t i = kPayloadFileCount; i-- > 0;) {
            const fs::path location = locationOf(game_, i);
            const fs::path kept = keptPath(game_, i);
            const fs::path displaced = displacedPath(backup_, i);
            bool keptStillHere = false;
            if (j_.hadKept[i] && j_.before[i] != Before::Foreign && !present(system_, kept) &&
                present(system_, location)) {
                keptStillHere = failedStep([&] { return system_.moveBack(location, kept); });
                failed |= keptStillHere;
            }
            if (present(system_, displaced) && !keptStillHere) {
                failed |= failedStep([&] { return system_.moveBack(displaced, location); });
            }
            syncBestEffort(location.parent_path());
        }
        return failed ? RecoveryOutcome::Kept : removeBackup(RecoveryOutcome::RolledBack);
    }

    RecoveryOutcome removeBackup(RecoveryOutcome outcome) {
        return system_.removeAll(backup_) ? RecoveryOutcome::Kept : outcome;
    }

    void syncBestEffort(const fs::path& folder) {
        try {
            system_.syncFolder(folder);
        } catch (...) {
        }
    }

    TransactionSystem& system_;
    const fs::path& game_;
    const fs::path& backup_;
    const Journal& j_;
};

struct Unfinished {
    fs::path backup;
    std::optional<Journal> journal;  // nothing: unreadable, or none (see `empty`)
    bool empty = false;  // no journal yet and nothing else: killed before its first change
};

// Whether `entry` is nothing but a journal being written (its temporary file).
bool isJournalLeftover(const fs::path& entry) {
    const auto name = platform::utf8FromPath(entry.filename());
    return name && name->starts_with("." + std::string(kJournalName) + ".");
}

// The backup folders of `folder` that runs of this tool left unfinished.
std::vector<Unfinished> unfinishedRuns(TransactionSystem& system, const fs::path& folder) {
    std::vector<Unfinished> runs;
    for (const auto& entry : system.folderEntries(folder)) {
        if (!isBackupFolderName(entry)) {
            continue;
        }
        if (const auto text = system.readSmallFile(entry / kJournalName)) {
            runs.push_back({entry, parseJournal(*text), false});
            continue;
        }
        // Without a journal: a run killed before it wrote one (its folder holds nothing
        // else), or a folder of an older version of the tool, which cannot be told what to
        // do with and stays as it is.
        const auto inside = system.folderEntries(entry);
        if (std::all_of(inside.begin(), inside.end(), isJournalLeftover) &&
            system.isRegularFile(entry) == false) {
            runs.push_back({entry, std::nullopt, true});
        }
    }
    return runs;
}

std::vector<fs::path> candidateFolders(TransactionSystem& system, const fs::path& selected) {
    std::vector<fs::path> folders;
    if (!selected.empty() && selected.is_absolute()) {
        folders.push_back(selected);
    }
    for (const auto& f : recordedFolders(system)) {
        if (f.is_absolute() && std::find(folders.begin(), folders.end(), f) == folders.end()) {
            folders.push_back(f);
        }
    }
    return folders;
}

// With the operation lock held: finishes every unfinished run of `folders` whose owner is
// gone, and keeps in the record the folders that still have one.
RecoveryReport recoverLocked(TransactionSystem& system, const std::vector<fs::path>& folders) {
    RecoveryReport report;
    const auto recorded = recordedFolders(system);
    for (const auto& folder : folders) {
        bool unfinished = false;
        for (const auto& [backup, journal, empty] : unfinishedRuns(system, folder)) {
            if (journal && system.processPresence(journal->pid, journal->startTime) !=
                               platform::ProcessPresence::Gone) {
                unfinished = true;  // its owner may still be at work
                continue;
            }
            RecoveryOutcome outcome = RecoveryOutcome::Kept;
            if (journal) {
                outcome = Recovery(system, folder, backup, *journal).finish();
            } else if (empty && !system.removeAll(backup)) {
                // With the lock held no run of this session is between creating its folder
                // and writing its journal: this one was killed there, before any change.
                outcome = RecoveryOutcome::RolledBack;
            }
            report.runs.push_back({folder, outcome});
            unfinished |= outcome == RecoveryOutcome::Kept;
        }
        if (std::find(recorded.begin(), recorded.end(), folder) != recorded.end() || unfinished) {
            updateRecord(system, folder, unfinished);
        }
    }
    return report;
}

// ---- One run ----------------------------------------------------------------------------------

Result resultFor(const std::error_code& error) {
    switch (platform::fileErrorKind(error)) {
        case platform::FileErrorKind::NoSpace:
            return Result::NotEnoughSpace;
        case platform::FileErrorKind::NoPermission:
            return Result::AccessDenied;
        case platform::FileErrorKind::InUse:
            return Result::FileInUse;
        case platform::FileErrorKind::Other:
            break;
    }
    return Result::FileOperationFailed;
}

class Run {
public:
    Run(const fs::path& gameFolder, Mode mode, TransactionSystem& system)
        : gameFolder_(gameFolder), mode_(mode), system_(system) {
        for (std::size_t i = 0; i < kPayloadFileCount; ++i) {
            locations_[i] = locationOf(gameFolder_, i);
        }
    }

    RunReport execute() {
        report_.result = executeSteps();
        return std::move(report_);
    }

private:
    Result executeSteps() {
        if (const Result guard = system_.checkGameProcess(); guard != Result::Success) {
            return guard;
        }
        if (normalizeGameDirectory(gameFolder_).empty()) {
            return Result::InvalidGamePath;
        }
        auto attempt = system_.tryOperationLock();
        if (attempt.outcome == platform::SessionLock::Outcome::Busy) {
            return Result::OperationBusy;
        }
        if (attempt.outcome != platform::SessionLock::Outcome::Acquired) {
            return Result::FileOperationFailed;
        }
        // The lock is held until `attempt` goes out of scope, after any rollback.
        try {
            report_.recovery = recoverLocked(system_, candidateFolders(system_, gameFolder_));
        } catch (...) {
            // Recovery keeps what it cannot finish; this run goes on with its own folder.
        }
        try {
            return lockedSteps();
        } catch (const Result& code) {
            return rollBack(code);
        } catch (const fs::filesystem_error& error) {
            return rollBack(resultFor(error.code()));
        } catch (...) {
            return rollBack(Result::FileOperationFailed);
        }
    }

    Result lockedSteps() {
        for (const auto& location : locations_) {
            if (!system_.hasNoReparsePoint(location)) {
                return Result::FileOperationFailed;
            }
            if (system_.exists(location) && !system_.isRegularFile(location)) {
                return Result::FileOperationFailed;
            }
        }
        const auto facts = system_.payloadFacts();
        if (mode_ == Mode::Install && !facts) {
            return Result::ArchiveFailed;
        }
        journal_.mode = mode_;
        for (std::size_t i = 0; i < kPayloadFileCount; ++i) {
            if (facts) {
                journal_.facts[i] = (*facts)[i];
            }
            // Without the archive's facts nothing can be told ours: every file is kept.
            journal_.before[i] = !system_.exists(locations_[i]) ? Before::Absent
                                 : facts && system_.fileMatches(locations_[i], (*facts)[i])
                                     ? Before::Ours
                                     : Before::Foreign;
            const fs::path kept = keptPath(gameFolder_, i);
            journal_.hadKept[i] = system_.exists(kept) && system_.isRegularFile(kept);
        }
        if (const Result early = earlyChecks(); early != Result::Success) {
            return early;
        }

        PayloadData payload;
        if (mode_ == Mode::Install && !system_.extractPayload(payload)) {
            return Result::ArchiveFailed;
        }

        if (const Result guard = system_.checkGameProcess(); guard != Result::Success) {
            return guard;
        }

        const fs::path backup =
            gameFolder_ / (std::string(kBackupFolderPrefix) + std::to_string(system_.processId()) +
                           "-" + std::to_string(system_.tickCountMs()));
        // The record names the folder before anything is in it that a later start must find.
        updateRecord(system_, gameFolder_, true);
        bool created = false;
        try {
            created = system_.createFolder(backup);
        } catch (...) {
            updateRecord(system_, gameFolder_, false);
            throw;
        }
        if (!created) {
            updateRecord(system_, gameFolder_, false);
            return Result::FileOperationFailed;  // someone else's folder: leave it alone
        }
        // Only a folder this run created is ever removed by it.
        backup_ = backup;
        journal_.pid = system_.processId();
        journal_.startTime = system_.ownStartTime();
        writeJournal();
        // The journal's name must survive a power loss before any file moves.
        system_.syncFolder(gameFolder_);

        if (mode_ == Mode::Install) {
            for (std::size_t i = 0; i < kPayloadFileCount; ++i) {
                system_.writeFile(stagedPath(backup_, i), payload[i]);
                payload[i] = {};  // staged and flushed: the memory can go
            }
        }

        if (const Result guard = system_.checkGameProcess(); guard != Result::Success) {
            throw guard;
        }

        for (std::size_t i = 0; i < kPayloadFileCount; ++i) {
            place(i);
        }
        // The new files' data went to the device before their renames (writeFile flushes),
        // so a payload location holds the old file or the new one, never a torn one.
        // Flushing the folders now makes the new names durable before the journal says the
        // placement has ended and the displaced files are deleted with the backup folder.
        for (std::size_t i = 0; i < kPayloadFileCount; ++i) {
            if (displaced_[i] || installed_[i] || restoredKept_[i]) {
                system_.syncFolder(locations_[i].parent_path());
            }
        }
        journal_.phase = Phase::Placed;
        writeJournal();
        placed_ = true;

        return finishPlaced();
    }

    // Writable folders, and for an install the room for the staged files, before anything
    // is decoded or written.
    Result earlyChecks() {
        std::set<fs::path> folders{gameFolder_};
        for (const auto& location : locations_) {
            fs::path folder = location.parent_path();
            while (folder != gameFolder_ && !system_.exists(folder)) {
                folder = folder.parent_path();
            }
            folders.insert(folder);
        }
        for (const auto& folder : folders) {
            if (const auto error = system_.probeWritable(folder)) {
                const Result result = resultFor(error);
                return result == Result::NotEnoughSpace ? noRoom() : result;
            }
        }
        if (mode_ == Mode::Install) {
            const auto available = system_.availableSpace(gameFolder_);
            if (available && *available < bytesNeeded()) {
                return noRoom();
            }
        }
        return Result::Success;
    }

    std::uint64_t bytesNeeded() const {
        std::uint64_t needed = 0;
        if (mode_ == Mode::Install) {
            for (const auto& f : journal_.facts) {
                needed += f.size;
            }
        }
        return needed;
    }

    Result noRoom() {
        report_.bytesNeeded = bytesNeeded();
        return Result::NotEnoughSpace;
    }

    void writeJournal() { system_.replaceFile(backup_ / kJournalName, journalText(journal_)); }

    void place(std::size_t index) {
        const fs::path& location = locations_[index];
        if (!system_.hasNoReparsePoint(location)) {
            throw Result::FileOperationFailed;
        }
        const Before before = journal_.before[index];
        if (mode_ == Mode::Install) {
            if (system_.exists(location)) {
                system_.moveReplacing(location, displacedPath(backup_, index));
                displaced_[index] = true;
            }
            system_.createFolders(location.parent_path());
            system_.moveReplacing(stagedPath(backup_, index), location);
            installed_[index] = true;
            return;
        }
        if (before == Before::Foreign) {
            report_.leftInPlace.push_back(index);
            return;  // not ours to remove; a kept file stays kept
        }
        if (before == Before::Ours) {
            system_.moveReplacing(location, displacedPath(backup_, index));
            displaced_[index] = true;
        }
        if (journal_.hadKept[index]) {
            system_.createFolders(location.parent_path());
            system_.moveReplacing(keptPath(gameFolder_, index), location);
            restoredKept_[index] = true;
        }
    }

    // After placement the change stands; what is left are the displaced files.
    Result finishPlaced() {
        if (mode_ == Mode::Install) {
            for (std::size_t i = 0; i < kPayloadFileCount; ++i) {
                if (displaced_[i] && journal_.before[i] == Before::Foreign) {
                    keepOriginal(system_, gameFolder_, i, displacedPath(backup_, i));
                    report_.setAside.push_back(i);
                }
            }
        } else if (std::find(restoredKept_.begin(), restoredKept_.end(), true) !=
                   restoredKept_.end()) {
            pruneKeptFolders(system_, gameFolder_);
        }
        if (system_.removeAll(backup_)) {
            return Result::FileOperationFailed;
        }
        updateRecord(system_, gameFolder_, false);
        return Result::Success;
    }

    // Undoes placement in reverse order. Every undo step is tried even after one failed;
    // a step that fails, or throws (out of memory), makes the result RollbackFailed and
    // keeps the backup folder with whatever it still holds, and its journal, so that the
    // next start can try again.
    Result rollBack(Result code) {
        if (placed_) {
            // The change is complete; only keeping a displaced file or the clean-up failed.
            // The journal says so: the next start finishes it.
            return code;
        }
        bool failed = false;
        for (std::size_t i = kPayloadFileCount; i-- > 0;) {
            if (installed_[i]) {
                failed |= failedStep([&] { return system_.removeFile(locations_[i]); });
            }
            bool keptStillHere = false;
            if (restoredKept_[i]) {
                keptStillHere = failedStep(
                    [&] { return system_.moveBack(locations_[i], keptPath(gameFolder_, i)); });
                failed |= keptStillHere;
            }
            // Moving the displaced file back would replace the kept one still at the
            // location: it stays in the backup folder instead.
            if (displaced_[i] && !keptStillHere) {
                failed |= failedStep(
                    [&] { return system_.moveBack(displacedPath(backup_, i), locations_[i]); });
            }
            if (installed_[i] || displaced_[i] || restoredKept_[i]) {
                // Best effort: the undo happened whether or not this flush succeeds.
                failedStep([&] {
                    system_.syncFolder(locations_[i].parent_path());
                    return false;
                });
            }
        }
        if (failed) {
            return Result::RollbackFailed;
        }
        if (!backup_.empty()) {
            if (!system_.removeAll(backup_)) {
                updateRecord(system_, gameFolder_, false);
            }
        }
        return code == Result::NotEnoughSpace ? noRoom() : code;
    }

    const fs::path& gameFolder_;
    const Mode mode_;
    TransactionSystem& system_;
    std::array<fs::path, kPayloadFileCount> locations_;
    fs::path backup_;
    Journal journal_;
    bool placed_ = false;
    std::array<bool, kPayloadFileCount> displaced_{};
    std::array<bool, kPayloadFileCount> installed_{};
    std::array<bool, kPayloadFileCount> restoredKept_{};
    RunReport report_;
};

RunReport runGuarded(const fs::path& gameFolder, Mode mode, TransactionSystem& system) {
    try {
        return Run(gameFolder, mode, system).execute();
    } catch (...) {
        // Out of memory before the lock was taken: nothing was touched.
        RunReport report;
        report.result = Result::FileOperationFailed;
        return report;
    }
}

}  // namespace

fs::path keptPath(const fs::path& gameFolder, std::size_t index) {
    return gameFolder / kKeptFolderName / payloadFiles[index].relativePath();
}

RunReport installRun(const fs::path& gameFolder, TransactionSystem& system) {
    return runGuarded(gameFolder, Mode::Install, system);
}

RunReport restoreRun(const fs::path& gameFolder, TransactionSystem& system) {
    return runGuarded(gameFolder, Mode::Restore, system);
}

Result install(const fs::path& gameFolder, TransactionSystem& system) {
    return installRun(gameFolder, system).result;
}

Result restore(const fs::path& gameFolder, TransactionSystem& system) {
    return restoreRun(gameFolder, system).result;
}

Result install(const fs::path& gameFolder) {
    TransactionSystem system;
    return install(gameFolder, system);
}

Result restore(const fs::path& gameFolder) {
    TransactionSystem system;
    return restore(gameFolder, system);
}

RecoveryReport recoverInterruptedRuns(const fs::path& selectedFolder, TransactionSystem& system) {
    try {
        const auto folders = candidateFolders(system, selectedFolder);
        // A look without the lock first: most starts find nothing, and take no lock.
        const bool anything = std::any_of(folders.begin(), folders.end(), [&](const fs::path& f) {
            return !unfinishedRuns(system, f).empty();
        });
        if (!anything) {
            return {};
        }
        auto attempt = system.tryOperationLock();
        if (attempt.outcome != platform::SessionLock::Outcome::Acquired) {
            RecoveryReport report;
            report.busy = attempt.outcome == platform::SessionLock::Outcome::Busy;
            return report;
        }
        return recoverLocked(system, folders);
    } catch (...) {
        return {};
    }
}

RecoveryReport recoverInterruptedRuns(const fs::path& selectedFolder) {
    TransactionSystem system;
    return recoverInterruptedRuns(selectedFolder, system);
}

bool hasNoReparsePoint(const fs::path& path) {
    try {
        const fs::path rootName = path.root_name();
        fs::path prefix;
        for (const auto& element : path) {
            prefix /= element;
            // A bare drive ("C:") names that drive's current folder, which may lie anywhere;
            // the walk starts at the root ("C:\").
            if (!rootName.empty() && prefix == rootName) {
                continue;
            }
            if (platform::isSymbolicLink(prefix).value_or(false)) {
                return false;
            }
        }
        return true;
    } catch (...) {
        return false;  // out of memory: refuse rather than guess
    }
}

}  // namespace translation
