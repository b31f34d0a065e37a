#include "Reporter.h"

#ifndef _WIN32
#include <signal.h>
#endif

#include <cstdio>
#include <fstream>
#include <iterator>

#include "DefaultTransport.h"
#include "Envelope.h"
#include "ModuleList.h"
#include "RandomId.h"

namespace telemetry {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogContentType = "application/vnd.sentry.items.log+json";

int severityNumber(std::string_view level) {
    if (level == "trace")
        return 1;
    if (level == "debug")
        return 5;
    if (level == "warn")
        return 13;
    if (level == "error")
        return 17;
    if (level == "fatal")
        return 21;
    return 9;  // info
}

double secondsSinceEpoch() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count();
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#ifdef _WIN32
// Windows delivers no asynchronous signals to threads; nothing to mask.
class BlockedSignals {};
#else
// Masks every signal except the fatal ones of the calling thread while it lives; a thread
// started meanwhile inherits the mask from its first instruction on.
class BlockedSignals {
public:
    BlockedSignals() {
        sigset_t all;
        sigfillset(&all);
        for (const int fatal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP}) {
            sigdelset(&all, fatal);
        }
        pthread_sigmask(SIG_BLOCK, &all, &previous_);
    }
    ~BlockedSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    BlockedSignals(const BlockedSignals&) = delete;
    BlockedSignals& operator=(const BlockedSignals&) = delete;

private:
    sigset_t previous_;
};
#endif

}  // namespace

Reporter::Reporter(ReporterOptions options) : options_(std::move(options)) {}

std::unique_ptr<Reporter> Reporter::start(ReporterOptions options) {
    std::unique_ptr<Reporter> reporter(new Reporter(std::move(options)));
    Reporter& self = *reporter;
    ReporterOptions& o = self.options_;

    // A refused DSN still starts the reporter (reports are kept, none is sent), but says so
    // once: otherwise reporting would stop without a word.
    self.dsn_ = Dsn::parse(o.dsn);
    if (!self.dsn_) {
        std::fputs(
            "vesk2: crash reporting refused the DSN (not a valid DSN); nothing will be "
            "sent\n",
            stderr);
    } else if (self.dsn_->scheme() != "https" &&
               !(o.allowPlainHttpToLoopback && self.dsn_->isLoopback())) {
        self.dsn_.reset();
        std::fputs("vesk2: crash reporting refused the DSN (not HTTPS); nothing will be sent\n",
                   stderr);
    }
    if (!o.transport) {
        o.transport = makeDefaultTransport(o.allowPlainHttpToLoopback);
    }

    self.database_ = RunDatabase::open(o.databasePath);
    if (!self.database_) {
        return nullptr;
    }
    self.runFolder_ = self.database_->runFolder();
    self.outbox_ = self.database_->adoptEarlierRuns();
    self.traceId_ = randomHexId();
    self.system_ = platform::systemDescription();

    if (o.catchCrashes) {
        const std::string eventId = randomHexId();
        const nlohmann::json sdk = {{"name", kSdkName}, {"version", kSdkVersion}};
        const nlohmann::json event = {
            {"event_id", eventId},         {"platform", "native"},         {"level", "fatal"},
            {"release", o.release},        {"environment", o.environment}, {"sdk", sdk},
            {"contexts", self.contexts()},
        };
        const nlohmann::json header = {{"event_id", eventId}, {"sdk", sdk}};
        // Fails only when another reporter in this process already catches crashes.
        self.crashHandler_ = CrashHandler::install(self.runFolder_, eventId, toCompactJson(header),
                                                   toCompactJson(event), loadedModules());
    }

    try {
        [[maybe_unused]] const BlockedSignals blocked;
        self.worker_ = std::jthread([&self](std::stop_token stop) { self.run(std::move(stop)); });
    } catch (const std::system_error&) {
        return nullptr;
    }
    return reporter;
}

Reporter::~Reporter() {
    close();
}

const fs::path& Reporter::runFolder() const {
    return runFolder_;
}

nlohmann::json Reporter::contexts() const {
    // Only what is known: an empty field is left out rather than sent empty.
    auto context = [](std::string_view type,
                      std::initializer_list<std::pair<const char*, const std::string*>> fields) {
        nlohmann::json object = {{"type", std::string(type)}};
        for (const auto& [key, value] : fields) {
            if (!value->empty()) {
                object[key] = *value;
            }
        }
        return object;
    };
    return {
        {"os", context("os", {{"name", &system_.name},
                              {"version", &system_.version},
                              {"build", &system_.build}})},
        {"device", context("device", {{"arch", &system_.architecture}})},
        {"app",
         context("app", {{"app_name", &options_.appName}, {"app_version", &options_.appVersion}})},
    };
}

nlohmann::json Reporter::envelopeHeader() const {
    return {{"sdk", {{"name", kSdkName}, {"version", kSdkVersion}}}};
}

void Reporter::log(std::string_view level, std::string_view body,
                   const std::vector<LogAttribute>& attributes) {
    nlohmann::json attributeObject = nlohmann::json::object();
    auto add = [&attributeObject](std::string_view key, std::string_view value) {
        attributeObject[std::string(key)] = {{"value", std::string(value)}, {"type", "string"}};
    };
    for (const auto& attribute : attributes) {
        add(attribute.key, attribute.value);
    }
    add("sentry.release", options_.release);
    add("sentry.environment", options_.environment);
    add("sentry.sdk.name", kSdkName);
    add("sentry.sdk.version", kSdkVersion);
    add("os.name", system_.name);
    add("os.version", system_.version);
    nlohmann::json record = {
        {"timestamp", secondsSinceEpoch()}, {"trace_id", traceId_},
        {"level", std::string(level)},      {"severity_number", severityNumber(level)},
        {"body", std::string(body)},        {"attributes", std::move(attributeObject)},
    };

    std::lock_guard lock(mutex_);
    if (closing_ || !dsn_ || records_.size() >= kMaxQueuedRecords) {
        return;
    }
    records_.push_back(std::move(record));
    if (records_.size() == 1) {
        oldestRecord_ = std::chrono::steady_clock::now();
        wake_.notify_one();  // the worker learns when this record is due
    } else if (records_.size() == kMaxRecordsPerEnvelope) {
        wake_.notify_one();
    }
}

std::optional<std::vector<nlohmann::json>> Reporter::takeBatch(bool everything) {
    if (records_.empty() || (!everything && records_.size() < kMaxRecordsPerEnvelope)) {
        return std::nullopt;
    }
    const std::size_t count = std::min(records_.size(), kMaxRecordsPerEnvelope);
    std::vector<nlohmann::json> batch(std::make_move_iterator(records_.begin()),
                                      std::make_move_iterator(records_.begin() + count));
    records_.erase(records_.begin(), records_.begin() + count);
    if (records_.empty()) {
        oldestRecord_.reset();
    } else {
        oldestRecord_ = std::chrono::steady_clock::now();
    }
    return batch;
}

void Reporter::run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
        auto due = [this] {
            return oldestRecord_ &&
                   std::chrono::steady_clock::now() >= *oldestRecord_ + options_.flushInterval;
        };
        while (!closing_ && records_.size() < kMaxRecordsPerEnvelope && outbox_.empty() && !due()) {
            if (oldestRecord_) {
                wake_.wait_until(lock, *oldestRecord_ + options_.flushInterval);
            } else {
                wake_.wait(lock);
            }
        }
        const bool final = closing_;
        const bool everything = final || due();
        std::vector<std::vector<nlohmann::json>> batches;
        while (auto batch = takeBatch(everything)) {
            batches.push_back(std::move(*batch));
        }
        auto reports = std::exchange(outbox_, {});
        lock.unlock();

        try {
            for (auto& batch : batches) {
                const std::size_t count = batch.size();
                nlohmann::json payload = {{"items", std::move(batch)}};
                Envelope envelope(envelopeHeader());
                envelope.addItem("log", toCompactJson(payload), kLogContentType, count);
                auto stored = database_->store(envelope.serialize(), randomHexId());
                if (!stored.empty()) {
                    reports.push_back(std::move(stored));
                }
            }
            deliver(std::move(reports), stop);
        } catch (const std::exception&) {
            // Out of memory or a file-system surprise: what is stored stays for next time.
        }

        lock.lock();
        if (final) {
            done_ = true;
            flushed_.notify_all();
            return;
        }
    }
}

namespace {

// The rate-limit category of a stored report, from its first item; nothing when the report
// can never be sent (unreadable, no item, or an item type that is not a string).
std::optional<std::string_view> categoryOf(const std::string& bytes) {
    const auto envelope = Envelope::parse(bytes);
    if (!envelope || envelope->items().empty()) {
        return std::nullopt;
    }
    const nlohmann::json& header = envelope->items().front().header;
    const auto type = header.find("type");
    if (type == header.end() || !type->is_string()) {
        return std::nullopt;
    }
    const auto& name = type->get_ref<const std::string&>();
    return name == "event" ? RateLimits::kError
           : name == "log" ? RateLimits::kLogItem
                           : std::string_view("default");
}

}  // namespace

// Each report is handled on its own: one that can never be sent is dropped, one that fails
// in an unexpected way stays for the next start, and neither holds back the others.
void Reporter::deliver(std::vector<fs::path> reports, std::stop_token stop) {
    bool offline = false;
    for (const auto& path : reports) {
        // Without a destination or a transport, after a network failure, or once time is up, the
        // reports stay in the run folder for the next start.
        if (!dsn_ || !options_.transport || offline || stop.stop_requested()) {
            break;
        }
        try {
            offline = !deliverOne(path, stop);
        } catch (const std::exception&) {
            // Out of memory or a file-system surprise: this report stays, the next goes on.
        }
    }
}

bool Reporter::deliverOne(const fs::path& path, std::stop_token stop) {
    std::error_code error;
    const std::string bytes = readFile(path);
    const auto category = categoryOf(bytes);
    if (!category) {
        fs::remove(path, error);  // it would never go
        return true;
    }
    if (rateLimits_.isLimited(*category, std::chrono::steady_clock::now())) {
        fs::remove(path, error);
        return true;
    }

    TransportRequest request;
    request.url = dsn_->envelopeUrl();
    request.headers = {
        "X-Sentry-Auth: " + dsn_->authHeader(kSdkName, kSdkVersion),
        "Content-Type: application/x-sentry-envelope",
        "User-Agent: " + std::string(kSdkName) + "/" + std::string(kSdkVersion),
    };
    request.body = withSentAt(bytes, std::chrono::system_clock::now());
    TransportResponse response;
    try {
        response = options_.transport->send(request, stop);
    } catch (...) {
        response = {};
    }
    if (response.status == 0) {
        return false;
    }
    rateLimits_.update(response.status, response.rateLimits, response.retryAfter,
                       std::chrono::steady_clock::now());
    fs::remove(path, error);
    return true;
}

void Reporter::close() {
    const auto deadline = std::chrono::steady_clock::now() + options_.shutdownTimeout;
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            return;
        }
        closed_ = true;
        closing_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) {
        {
            std::unique_lock lock(mutex_);
            flushed_.wait_until(lock, deadline, [this] { return done_; });
        }
        // Time is up (or all went): the transfer under way stops, the thread ends.
        worker_.request_stop();
        worker_.join();
    }
    crashHandler_.reset();
    database_.reset();
}

}  // namespace telemetry
