// The install and restore transaction. Its steps, in order:
//
//   1  process guard                     7  process guard again
//   2  folder acceptance                 8  create the backup folder
//   3-4 operation lock, tried once       9  install: stage both files in it, flushed
//   5  pre-check both payload locations 10  process guard a third time
//   6  install: decode the payload      11  placement, index 0 then 1
//                                       12  remove the backup folder
//
// Steps 1 to 8 return directly: nothing has been moved yet. From step 9 a failing step
// throws (its Result, or any other exception), and the one handler rolls back.

#include "translation/Transaction.h"

#include <array>
#include <string>

#include "platform/DurableFile.h"
#include "translation/GameFolder.h"

namespace fs = std::filesystem;

namespace translation {
namespace {

enum class Mode { Install, Restore };

class Run {
public:
    Run(const fs::path& gameFolder, Mode mode, TransactionSystem& system)
        : gameFolder_(gameFolder), mode_(mode), system_(system) {
        for (std::size_t i = 0; i < kPayloadFileCount; ++i) {
            locations_[i] = gameFolder_ / payloadFiles[i].relativePath();
        }
    }

    Result execute() {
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
            return lockedSteps();
        } catch (const Result& code) {
            return rollBack(code);
        } catch (...) {
            return rollBack(Result::FileOperationFailed);
        }
    }

private:
    Result lockedSteps() {
        for (const auto& location : locations_) {
            if (!system_.hasNoReparsePoint(location)) {
                return Result::FileOperationFailed;
            }
            if (system_.exists(location) && !system_.isRegularFile(location)) {
                return Result::FileOperationFailed;
            }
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
        if (!system_.createFolder(backup)) {
            return Result::FileOperationFailed;  // someone else's folder: leave it alone
        }
        // Only a folder this run created is ever removed by it.
        backup_ = backup;

        if (mode_ == Mode::Install) {
            for (std::size_t i = 0; i < kPayloadFileCount; ++i) {
                system_.writeFile(stagedPath(i), payload[i]);
                payload[i] = {};  // staged and flushed: the memory can go
            }
        }

        if (const Result guard = system_.checkGameProcess(); guard != Result::Success) {
            throw guard;
        }

        for (std::size_t i = 0; i < kPayloadFileCount; ++i) {
            place(i);
        }
        if (mode_ == Mode::Install) {
            // The new files' data went to the device before their renames (writeFile
            // flushes), so a payload location holds the old file or the new one, never a
            // torn one. Flushing the folders now makes the new names durable before the
            // displaced files are deleted with the backup folder. A restore writes no data:
            // a power loss can at worst bring a removed file back whole.
            for (std::size_t i = 0; i < kPayloadFileCount; ++i) {
                system_.syncFolder(locations_[i].parent_path());
            }
        }

        if (system_.removeAll(backup_)) {
            return Result::FileOperationFailed;
        }
        return Result::Success;
    }

    void place(std::size_t index) {
        const fs::path& location = locations_[index];
        if (!system_.hasNoReparsePoint(location)) {
            throw Result::FileOperationFailed;
        }
        if (system_.exists(location)) {
            system_.moveReplacing(location, displacedPath(index));
            displaced_[index] = true;
        }
        if (mode_ == Mode::Install) {
            system_.createFolders(location.parent_path());
            system_.moveReplacing(stagedPath(index), location);
            installed_[index] = true;
        }
    }

    // Undoes placement in reverse order. Every undo step is tried even after one failed;
    // a step that fails, or throws (out of memory), makes the result RollbackFailed and
    // keeps the backup folder with whatever it still holds.
    Result rollBack(Result code) {
        bool failed = false;
        for (std::size_t i = kPayloadFileCount; i-- > 0;) {
            if (installed_[i]) {
                failed |= undoStep([&] { return system_.removeFile(locations_[i]); });
            }
            if (displaced_[i]) {
                failed |=
                    undoStep([&] { return system_.moveBack(displacedPath(i), locations_[i]); });
            }
            if (installed_[i] || displaced_[i]) {
                // Best effort: the undo happened whether or not this flush succeeds.
                undoStep([&] {
                    system_.syncFolder(locations_[i].parent_path());
                    return false;
                });
            }
        }
        if (failed) {
            return Result::RollbackFailed;
        }
        if (!backup_.empty()) {
            (void)system_.removeAll(backup_);
        }
        return code;
    }

    // Runs one undo step; true when it failed.
    template <typename Step>
    static bool undoStep(Step step) {
        try {
            return static_cast<bool>(step());
        } catch (...) {
            return true;
        }
    }

    fs::path stagedPath(std::size_t index) const { return backup_ / std::to_string(index); }
    fs::path displacedPath(std::size_t index) const {
        return backup_ / (std::to_string(index) + ".old");
    }

    const fs::path& gameFolder_;
    const Mode mode_;
    TransactionSystem& system_;
    std::array<fs::path, kPayloadFileCount> locations_;
    fs::path backup_;
    std::array<bool, kPayloadFileCount> displaced_{};
    std::array<bool, kPayloadFileCount> installed_{};
};

Result runGuarded(const fs::path& gameFolder, Mode mode, TransactionSystem& system) {
    try {
        return Run(gameFolder, mode, system).execute();
    } catch (...) {
        // Out of memory before the lock was taken: nothing was touched.
        return Result::FileOperationFailed;
    }
}

}  // namespace

Result install(const fs::path& gameFolder, TransactionSystem& system) {
    return runGuarded(gameFolder, Mode::Install, system);
}

Result restore(const fs::path& gameFolder, TransactionSystem& system) {
    return runGuarded(gameFolder, Mode::Restore, system);
}

Result install(const fs::path& gameFolder) {
    TransactionSystem system;
    return install(gameFolder, system);
}

Result restore(const fs::path& gameFolder) {
    TransactionSystem system;
    return restore(gameFolder, system);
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
