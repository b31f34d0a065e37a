#pragma once

// The reporter: keeps crash reports and usage records on disk and delivers them.
//
// start() opens a new run in the database, adopts the reports earlier runs left behind,
// installs the crash handler and starts one background thread. That thread turns queued
// log records into envelopes of at most 100 (as soon as 100 are waiting, or 5 s after the
// oldest arrived, and at close), stores each envelope in the run folder, then hands the
// stored reports to the transport:
//
//   answer                 report
//   2xx                    removed
//   none (network failure) kept for the next start; the rest of the round waits too
//   429                    removed; the rate limits it carries are honoured
//   any other status       removed
//   category rate-limited  removed without sending
//   never sendable         removed without sending (unreadable, or no usable item type)
//
// Each report is handled on its own, so one that fails never holds back those behind it.
// A DSN that does not parse or asks for plain http is refused with one line on standard
// error; the reporter still starts and keeps reports, but sends none.
//
// Every envelope is sent with "sent_at" in its header, which no stored report holds; the
// events name the operating system, the machine and the program in their contexts, and every
// log record carries the system's name and version among its attributes.
//
// close() (or destruction) flushes within the shut-down timeout, then stops the transfer
// under way, joins the thread and removes the handler; what could not go stays on disk.
// log() is safe from any thread.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "CrashHandler.h"
#include "Dsn.h"
#include "RateLimits.h"
#include "RunDatabase.h"
#include "platform/System.h"
#include "telemetry/Transport.h"

namespace telemetry {

struct ReporterOptions {
    std::string dsn;
    std::filesystem::path databasePath;  // created when missing
    std::string release;
    std::string environment;
    // The program as the event's "app" context names it.
    std::string appName;
    std::string appVersion;
    // Release-health sessions are not recorded by this reporter; the option is kept so the
    // configuration reads as the service's clients configure it.
    bool autoSessionTracking = false;
    std::chrono::milliseconds shutdownTimeout{2000};
    // Null: our own HTTPS transport (makeDefaultTransport); a build without one keeps every
    // report on disk.
    std::shared_ptr<Transport> transport;
    // For tests only: lets the own transport use plain http to a loopback DSN.
    bool allowPlainHttpToLoopback = false;
    std::chrono::milliseconds flushInterval{5000};
    bool catchCrashes = true;
};

// One string attribute of a log record.
struct LogAttribute {
    std::string key;
    std::string value;
};

class Reporter {
public:
    static constexpr std::string_view kSdkName = "vesk2.telemetry";
    static constexpr std::string_view kSdkVersion = "1.0.0";
    static constexpr std::size_t kMaxRecordsPerEnvelope = 100;
    static constexpr std::size_t kMaxQueuedRecords = 1000;

    // Nothing when the database cannot be opened or the thread cannot start. A DSN that
    // does not parse (or asks for plain http) still starts, saying so once on standard
    // error: reports are kept, none is sent.
    static std::unique_ptr<Reporter> start(ReporterOptions options);
    ~Reporter();

    Reporter(const Reporter&) = delete;
    Reporter& operator=(const Reporter&) = delete;

    // Queues one structured log record; dropped when the queue is full, when closing, or
    // when there is nowhere to send it.
    void log(std::string_view level, std::string_view body,
             const std::vector<LogAttribute>& attributes);

    void close();

    const std::filesystem::path& runFolder() const;

private:
    explicit Reporter(ReporterOptions options);

    void run(std::stop_token stop);
    std::optional<std::vector<nlohmann::json>> takeBatch(bool everything);
    void deliver(std::vector<std::filesystem::path> reports, std::stop_token stop);
    // Sends or drops one stored report; false when the service could not be reached.
    bool deliverOne(const std::filesystem::path& path, std::stop_token stop);
    nlohmann::json envelopeHeader() const;
    // The event's "contexts": the operating system, the machine and the program.
    nlohmann::json contexts() const;

    ReporterOptions options_;
    std::optional<Dsn> dsn_;  // empty: nothing is sent
    std::string traceId_;
    platform::SystemDescription system_;
    std::unique_ptr<RunDatabase> database_;
    std::filesystem::path runFolder_;
    std::unique_ptr<CrashHandler> crashHandler_;
    RateLimits rateLimits_;  // the worker's alone

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable flushed_;
    std::deque<nlohmann::json> records_;
    std::optional<std::chrono::steady_clock::time_point> oldestRecord_;
    std::vector<std::filesystem::path> outbox_;
    bool closing_ = false;
    bool done_ = false;
    bool closed_ = false;

    std::jthread worker_;  // last: stopped and joined before the rest goes
};

}  // namespace telemetry
