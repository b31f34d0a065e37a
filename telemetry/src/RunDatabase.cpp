#include "RunDatabase.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "RandomId.h"

namespace telemetry {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRunSuffix = ".run";
constexpr std::string_view kLockSuffix = ".run.lock";
constexpr std::string_view kReportSuffix = ".envelope";

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Opens (creating) and exclusively locks `path` without waiting. Invalid when another
// process holds it.
UniqueFd tryLock(const fs::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        return {};
    }
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) {
            return {};
        }
    }
    return fd;
}

std::vector<fs::path> reportsIn(const fs::path& folder) {
    std::vector<fs::path> reports;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (endsWith(it->path().filename().string(), kReportSuffix) && it->is_regular_file(error)) {
            reports.push_back(it->path());
        }
    }
    return reports;
}

}  // namespace

std::unique_ptr<RunDatabase> RunDatabase::open(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error || !fs::is_directory(folder, error)) {
        return nullptr;
    }
    const std::string runId = randomHexId();
    const fs::path lockPath = folder / (runId + std::string(kLockSuffix));
    UniqueFd lock = tryLock(lockPath);
    if (!lock.valid()) {
        return nullptr;
    }
    const fs::path runFolder = folder / (runId + std::string(kRunSuffix));
    if (!fs::create_directory(runFolder, error) || error) {
        fs::remove(lockPath, error);
        return nullptr;
    }
    return std::unique_ptr<RunDatabase>(
        new RunDatabase(folder, runFolder, lockPath, std::move(lock)));
}

RunDatabase::RunDatabase(fs::path folder, fs::path runFolder, fs::path lockPath, UniqueFd lock)
    : folder_(std::move(folder)),
      runFolder_(std::move(runFolder)),
      lockPath_(std::move(lockPath)),
      lock_(std::move(lock)) {}

RunDatabase::~RunDatabase() {
    std::error_code error;
    // Half-written files are worthless; a run with nothing else left goes away entirely.
    for (fs::directory_iterator it(runFolder_, error), end; !error && it != end;
         it.increment(error)) {
        if (endsWith(it->path().filename().string(), ".tmp")) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
    if (fs::is_empty(runFolder_, error) && !error && fs::remove(runFolder_, error)) {
        fs::remove(lockPath_, error);
    }
    // The lock goes with the descriptor; the next start adopts whatever is left.
}

std::vector<fs::path> RunDatabase::adoptEarlierRuns() {
    std::error_code error;
    std::vector<fs::path> earlierRuns;
    std::vector<fs::path> locks;
    for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
        const auto name = it->path().filename().string();
        if (endsWith(name, kRunSuffix) && it->path() != runFolder_ && it->is_directory(error)) {
            earlierRuns.push_back(it->path());
        } else if (endsWith(name, kLockSuffix) && it->path() != lockPath_) {
            locks.push_back(it->path());
        }
    }
    // A lock without its run (a process that ended between making the two) is litter.
    for (const auto& lockPath : locks) {
        const std::string text = lockPath.string();
        const fs::path run = text.substr(0, text.size() - std::string_view(".lock").size());
        std::error_code ignored;
        if (!fs::exists(run, ignored) && tryLock(lockPath).valid()) {
            fs::remove(lockPath, ignored);
        }
    }

    for (const auto& run : earlierRuns) {
        const fs::path lockPath = run.string() + ".lock";
        const UniqueFd lock = tryLock(lockPath);
        if (!lock.valid()) {
            continue;  // that process still runs
        }
        for (const auto& report : reportsIn(run)) {
            std::error_code moveError;
            fs::rename(report, runFolder_ / report.filename(), moveError);
        }
        std::error_code removeError;
        fs::remove_all(run, removeError);
        if (!removeError) {
            fs::remove(lockPath, removeError);
        }
    }

    // Oldest first; beyond the cap the oldest are dropped.
    auto reports = reportsIn(runFolder_);
    std::vector<std::pair<fs::file_time_type, fs::path>> dated;
    for (auto& report : reports) {
        std::error_code timeError;
        dated.emplace_back(fs::last_write_time(report, timeError), std::move(report));
    }
    std::sort(dated.begin(), dated.end());
    reports.clear();
    const std::size_t excess = dated.size() > kMaxKeptReports ? dated.size() - kMaxKeptReports : 0;
    for (std::size_t i = 0; i < dated.size(); ++i) {
        if (i < excess) {
            std::error_code ignored;
            fs::remove(dated[i].second, ignored);
        } else {
            reports.push_back(std::move(dated[i].second));
        }
    }
    return reports;
}

fs::path RunDatabase::store(std::string_view bytes, const std::string& reportId) {
    const fs::path target = runFolder_ / (reportId + std::string(kReportSuffix));
    const fs::path temp = target.string() + ".tmp";
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        return {};
    }
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const auto written = ::write(fd.get(), data, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            fd.reset();
            std::error_code ignored;
            fs::remove(temp, ignored);
            return {};
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    fd.reset();
    std::error_code error;
    fs::rename(temp, target, error);
    if (error) {
        fs::remove(temp, error);
        return {};
    }
    return target;
}

}  // namespace telemetry
