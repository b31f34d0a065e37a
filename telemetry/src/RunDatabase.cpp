#include "RunDatabase.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

#include "RandomId.h"
#include "platform/DurableFile.h"
#include "platform/PathText.h"

namespace telemetry {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRunSuffix = ".run";
constexpr std::string_view kLockSuffix = ".run.lock";
constexpr std::string_view kReportSuffix = ".envelope";

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The file name of `path` as text. The database names its files in ASCII, but the folder
// may hold anything, and a name outside the ANSI code page must not stop the walk.
std::string nameOf(const fs::path& path) {
    return platform::displayPath(path.filename());
}

// Takes the lock of the run `runName` ("<id>.run": the file "<id>.run.lock") without
// waiting. Not held when another process has it.
platform::SessionLock tryLock(const fs::path& folder, const std::string& runName) {
    return platform::SessionLock::tryAcquireIn(folder, runName).lock;
}

// A crash report carries an event item; everything else (usage logs, unreadable files) is
// what goes first when the store is full. Only the first item header is read.
bool isCrashReport(const fs::path& report) {
    std::ifstream in(report, std::ios::binary);
    std::string envelopeHeader;
    std::string itemHeader;
    if (!std::getline(in, envelopeHeader) || !std::getline(in, itemHeader)) {
        return false;
    }
    const auto header = nlohmann::json::parse(itemHeader, nullptr, /*allow_exceptions=*/false);
    if (!header.is_object()) {
        return false;
    }
    const auto type = header.find("type");
    return type != header.end() && type->is_string() && type->get<std::string>() == "event";
}

std::vector<fs::path> reportsIn(const fs::path& folder) {
    std::vector<fs::path> reports;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (endsWith(nameOf(it->path()), kReportSuffix) && it->is_regular_file(error)) {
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
    platform::SessionLock lock = tryLock(folder, runId + std::string(kRunSuffix));
    if (!lock.held()) {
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

RunDatabase::RunDatabase(fs::path folder, fs::path runFolder, fs::path lockPath,
                         platform::SessionLock lock)
    : folder_(std::move(folder)),
      runFolder_(std::move(runFolder)),
      lockPath_(std::move(lockPath)),
      lock_(std::move(lock)) {}

RunDatabase::~RunDatabase() {
    std::error_code error;
    // Half-written files are worthless; a run with nothing else left goes away entirely.
    for (fs::directory_iterator it(runFolder_, error), end; !error && it != end;
         it.increment(error)) {
        if (endsWith(nameOf(it->path()), ".tmp")) {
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
        const auto name = nameOf(it->path());
        if (endsWith(name, kRunSuffix) && it->path() != runFolder_ && it->is_directory(error)) {
            earlierRuns.push_back(it->path());
        } else if (endsWith(name, kLockSuffix) && it->path() != lockPath_) {
            locks.push_back(it->path());
        }
    }
    // A lock without its run (a process that ended between making the two) is litter.
    for (const auto& lockPath : locks) {
        const fs::path run = fs::path(lockPath).replace_extension();  // "<id>.run"
        std::error_code ignored;
        if (!fs::exists(run, ignored) && tryLock(folder_, nameOf(run)).held()) {
            fs::remove(lockPath, ignored);
        }
    }

    for (const auto& run : earlierRuns) {
        const fs::path lockPath = fs::path(run) += ".lock";
        const platform::SessionLock lock = tryLock(folder_, nameOf(run));
        if (!lock.held()) {
            continue;  // that process still runs
        }
        for (const auto& report : reportsIn(run)) {
            platform::moveReplacing(report, runFolder_ / report.filename());
        }
        // The adopted names are on the disk before the old run goes.
        platform::syncFolder(runFolder_);
        std::error_code removeError;
        fs::remove_all(run, removeError);
        if (!removeError) {
            fs::remove(lockPath, removeError);
        }
    }

    // Oldest first. Beyond the cap the oldest usage logs go, then (only if crash reports
    // alone exceed it) the oldest crash reports.
    auto reports = reportsIn(runFolder_);
    std::vector<std::pair<fs::file_time_type, fs::path>> dated;
    for (auto& report : reports) {
        std::error_code timeError;
        dated.emplace_back(fs::last_write_time(report, timeError), std::move(report));
    }
    std::sort(dated.begin(), dated.end());
    reports.clear();
    std::size_t excess = dated.size() > kMaxKeptReports ? dated.size() - kMaxKeptReports : 0;
    std::vector<bool> dropped(dated.size(), false);
    for (const bool crashes : {false, true}) {
        for (std::size_t i = 0; i < dated.size() && excess > 0; ++i) {
            if (!dropped[i] && (crashes || !isCrashReport(dated[i].second))) {
                std::error_code ignored;
                fs::remove(dated[i].second, ignored);
                dropped[i] = true;
                --excess;
            }
        }
    }
    for (std::size_t i = 0; i < dated.size(); ++i) {
        if (!dropped[i]) {
            reports.push_back(std::move(dated[i].second));
        }
    }
    return reports;
}

fs::path RunDatabase::store(std::string_view bytes, const std::string& reportId) {
    const fs::path target = runFolder_ / (reportId + std::string(kReportSuffix));
    if (!platform::replaceFileAtomically(target, bytes, 0600)) {
        return {};
    }
    return target;
}

}  // namespace telemetry
