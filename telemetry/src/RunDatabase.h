#pragma once

// The reporter's folder on disk:
//
//   <database>/<run id>.run.lock   locked (flock) while that run's process lives (Linux;
//                                  on Windows the session lock is a named mutex, no file)
//   <database>/<run id>.run/       that run's reports not yet delivered:
//       <report id>.envelope       one framed envelope
//       *.tmp                      being written (by the store or the crash handler);
//                                  never read, removed when the run ends
//
// Each start opens a new run. Earlier runs whose lock is free belong to processes that have
// ended (cleanly or not); their reports are adopted into the new run, to be sent, and the
// old folders are removed. A run that ends with nothing left removes its own folder.
//
// Files are written and renamed through the durable-file module and runs are locked with
// the platform's session lock; nothing here issues system calls of its own.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SessionLock.h"

namespace telemetry {

class RunDatabase {
public:
    // At most this many reports are kept. Beyond it, start-up drops the oldest usage logs
    // first; crash reports go only when nothing else is left to drop.
    static constexpr std::size_t kMaxKeptReports = 100;

    // Creates `folder` if needed and opens a new, locked run. Nothing on failure.
    static std::unique_ptr<RunDatabase> open(const std::filesystem::path& folder);
    ~RunDatabase();

    RunDatabase(const RunDatabase&) = delete;
    RunDatabase& operator=(const RunDatabase&) = delete;

    const std::filesystem::path& runFolder() const { return runFolder_; }

    // Moves the reports of every earlier, unlocked run into this run and removes those runs.
    // Returns this run's reports, oldest first.
    std::vector<std::filesystem::path> adoptEarlierRuns();

    // Writes one report into this run (write, flush, rename, flush the folder). Empty path
    // on failure.
    std::filesystem::path store(std::string_view bytes, const std::string& reportId);

private:
    RunDatabase(std::filesystem::path folder, std::filesystem::path runFolder,
                std::filesystem::path lockPath, platform::SessionLock lock);

    std::filesystem::path folder_;
    std::filesystem::path runFolder_;
    std::filesystem::path lockPath_;
    platform::SessionLock lock_;
};

}  // namespace telemetry
