#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Envelope.h"
#include "Reporter.h"
#include "TelemetryTestSupport.h"

namespace telemetry {
namespace {

using namespace std::chrono_literals;
#ifndef _WIN32
using test::LoopbackReceiver;
#endif
using test::RecordingTransport;
using test::reportsBelow;
using test::TempDir;

ReporterOptions optionsFor(const TempDir& dir, std::shared_ptr<Transport> transport,
                           std::string dsn = "https://0123abcd@reports.example.com/42") {
    ReporterOptions options;
    options.dsn = std::move(dsn);
    options.databasePath = dir.path() / "db";
    options.release = "rel@1";
    options.environment = "env";
    options.transport = std::move(transport);
    options.catchCrashes = false;  // the crash tests cover the handler, in children
    return options;
}

int logItemCount(const std::string& body) {
    const auto envelope = Envelope::parse(body);
    if (!envelope || envelope->items().size() != 1) {
        return -1;
    }
    return envelope->items()[0].header.value("item_count", -1);
}

std::string contentOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The "sent_at" of an envelope's header ("" when it has none); RFC 3339 UTC with
// milliseconds compares in time order as text.
std::string sentAtOf(const std::string& body) {
    const auto envelope = Envelope::parse(body);
    return envelope ? envelope->header().value("sent_at", std::string()) : std::string();
}

struct OutcomeCase {
    int status;
    bool kept;
};

// What happens to a report after each kind of answer, and that a kept one goes at the next
// start.
TEST(Reporter, AnswerDecidesWhetherAReportIsKept) {
    const OutcomeCase cases[] = {{200, false}, {202, false}, {0, true},
                                 {413, false}, {429, false}, {500, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        TempDir dir;
        auto transport = std::make_shared<RecordingTransport>(TransportResponse{c.status, {}, {}});
        auto reporter = Reporter::start(optionsFor(dir, transport));
        ASSERT_NE(reporter, nullptr);
        reporter->log("info", "event", {});
        reporter->close();
        EXPECT_EQ(transport->requests().size(), 1u);
        const auto stored = reportsBelow(dir.path());
        EXPECT_EQ(stored.size(), c.kept ? 1u : 0u);
        if (c.kept) {
            // The time of sending is never written into a report that waits on disk.
            const auto kept = Envelope::parse(contentOf(stored[0]));
            ASSERT_TRUE(kept.has_value());
            EXPECT_FALSE(kept->header().contains("sent_at"));
        }

        auto later = std::make_shared<RecordingTransport>();
        reporter = Reporter::start(optionsFor(dir, later));
        ASSERT_NE(reporter, nullptr);
        reporter->close();
        EXPECT_EQ(later->requests().size(), c.kept ? 1u : 0u);
        if (c.kept) {
            // The same report, sent again with the time of this sending.
            const std::string first = transport->requests()[0].body;
            const std::string again = later->requests()[0].body;
            EXPECT_EQ(again.substr(again.find('\n')), first.substr(first.find('\n')));
            const auto firstSent = sentAtOf(first);
            const auto againSent = sentAtOf(again);
            ASSERT_EQ(firstSent.size(), 24u) << first;
            EXPECT_GE(againSent, firstSent);
        }
        EXPECT_TRUE(test::filesBelow(dir.path()).empty());
    }
}

TEST(Reporter, HonoursRateLimitsOfA429) {
    TempDir dir;
    auto transport = std::make_shared<RecordingTransport>();
    transport->script({{429, "60:log_item:organization", ""}});
    auto reporter = Reporter::start(optionsFor(dir, transport));
    ASSERT_NE(reporter, nullptr);
    for (int i = 0; i < 101; ++i) {  // a full envelope, then one more record
        reporter->log("info", "event", {});
    }
    reporter->close();
    ASSERT_EQ(transport->requests().size(), 1u);
    EXPECT_EQ(logItemCount(transport->requests()[0].body), 100);
    EXPECT_TRUE(reportsBelow(dir.path()).empty());  // limited records are dropped, not kept
}

TEST(Reporter, FlushesAfterTheIntervalWithoutClosing) {
    TempDir dir;
    auto transport = std::make_shared<RecordingTransport>();
    auto options = optionsFor(dir, transport);
    options.flushInterval = 50ms;
    auto reporter = Reporter::start(std::move(options));
    ASSERT_NE(reporter, nullptr);
    reporter->log("info", "event", {});
    const auto limit = std::chrono::steady_clock::now() + 5s;
    while (transport->requests().empty() && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(transport->requests().size(), 1u);
    reporter->close();
}

#ifndef _WIN32  // the WinHTTP transport is tested with its own module
// Our own transport against a real receiver on 127.0.0.1.
TEST(Reporter, PostsEnvelopeToTheEndpoint) {
    LoopbackReceiver receiver(false);
    ASSERT_NE(receiver.port(), 0);
    TempDir dir;
    auto options = optionsFor(
        dir, nullptr, "http://0123abcd@127.0.0.1:" + std::to_string(receiver.port()) + "/base/42");
    options.allowPlainHttpToLoopback = true;
    auto reporter = Reporter::start(std::move(options));
    ASSERT_NE(reporter, nullptr);
    reporter->log("info", "多字节\nline", {{"event_name", "x"}});
    reporter->close();

    const auto requests = receiver.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& head = requests[0].head;
    EXPECT_EQ(head.rfind("POST /base/api/42/envelope/ HTTP/1.1\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("\r\nX-Sentry-Auth: Sentry sentry_key=0123abcd, sentry_version=7, "
                        "sentry_client=vesk2.telemetry/1.0.0\r\n"),
              std::string::npos)
        << head;
    EXPECT_NE(head.find("\r\nContent-Type: application/x-sentry-envelope\r\n"), std::string::npos);
    EXPECT_NE(head.find("\r\nUser-Agent: vesk2.telemetry/1.0.0\r\n"), std::string::npos);

    const auto envelope = Envelope::parse(requests[0].body);
    ASSERT_TRUE(envelope.has_value());
    ASSERT_EQ(envelope->items().size(), 1u);
    const auto& item = envelope->items()[0];
    EXPECT_EQ(item.header["type"], "log");
    EXPECT_EQ(item.header["content_type"], "application/vnd.sentry.items.log+json");
    EXPECT_EQ(item.header["item_count"], 1);
    const auto payload = nlohmann::json::parse(item.payload);
    EXPECT_EQ(payload["items"][0]["body"], "多字节\nline");
    EXPECT_TRUE(reportsBelow(dir.path()).empty());
}

TEST(Reporter, OwnTransportRefusesPlainHttpUnlessAllowed) {
    LoopbackReceiver receiver(false);
    TempDir dir;
    auto reporter = Reporter::start(optionsFor(
        dir, nullptr, "http://0123abcd@127.0.0.1:" + std::to_string(receiver.port()) + "/42"));
    ASSERT_NE(reporter, nullptr);  // an unusable DSN still starts
    reporter->log("info", "event", {});
    reporter->close();
    EXPECT_EQ(receiver.connections(), 0);
}

// A receiver that never answers: close gives up at its time-out and keeps the report.
TEST(Reporter, CloseReturnsWhenTheServiceNeverAnswers) {
    LoopbackReceiver receiver(true);
    TempDir dir;
    auto options = optionsFor(
        dir, nullptr, "http://0123abcd@127.0.0.1:" + std::to_string(receiver.port()) + "/42");
    options.allowPlainHttpToLoopback = true;
    options.shutdownTimeout = 2000ms;
    auto reporter = Reporter::start(std::move(options));
    ASSERT_NE(reporter, nullptr);
    reporter->log("info", "event", {});

    const auto begin = std::chrono::steady_clock::now();
    reporter->close();
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_LT(took, 3500ms);
    EXPECT_EQ(receiver.requests().size(), 1u);
    EXPECT_EQ(reportsBelow(dir.path()).size(), 1u);
}

#endif

TEST(Reporter, StartFailsWhenTheDatabaseCannotBeMade) {
    TempDir dir;
    std::ofstream(dir.path() / "file") << "x";
    auto options = optionsFor(dir, std::make_shared<RecordingTransport>());
    options.databasePath = dir.path() / "file" / "db";
    EXPECT_EQ(Reporter::start(std::move(options)), nullptr);
}

// Two runs at once: the second must not take over the first one's folder while it lives.
TEST(Reporter, LeavesRunsOfLiveProcessesAlone) {
    TempDir dir;
    auto firstTransport = std::make_shared<RecordingTransport>(TransportResponse{0, {}, {}});
    auto first = Reporter::start(optionsFor(dir, firstTransport));
    ASSERT_NE(first, nullptr);
    first->log("info", "event", {});
    first->close();  // its transport gets no answer: the report stays
    ASSERT_EQ(reportsBelow(dir.path()).size(), 1u);

    auto liveTransport = std::make_shared<RecordingTransport>(TransportResponse{0, {}, {}});
    auto live = Reporter::start(optionsFor(dir, liveTransport));  // adopts the first run
    ASSERT_NE(live, nullptr);
    const auto liveFolder = live->runFolder();

    auto otherTransport = std::make_shared<RecordingTransport>();
    auto other = Reporter::start(optionsFor(dir, otherTransport));
    ASSERT_NE(other, nullptr);
    other->close();
    EXPECT_TRUE(otherTransport->requests().empty());
    EXPECT_TRUE(std::filesystem::exists(liveFolder));
    live->close();
}

// Reports an earlier run left behind, in a run folder whose process is gone (no lock file).
class LeftReports {
public:
    explicit LeftReports(const TempDir& dir) : run_(dir.path() / "db" / "0123.run") {
        std::filesystem::create_directories(run_);
    }

    // Writes one report; later calls are newer.
    std::filesystem::path put(const std::string& name, const std::string& bytes) {
        const auto path = run_ / (name + ".envelope");
        std::ofstream(path, std::ios::binary) << bytes;
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                                   std::chrono::hours(1000) +
                                                   std::chrono::seconds(++count_));
        return path;
    }

    static std::string crash(const std::string& id) {
        return "{\"event_id\":\"" + id + "\"}\n{\"type\":\"event\",\"length\":2}\n{}";
    }
    static std::string log(const std::string& body) {
        const std::string payload = "{\"items\":[{\"body\":\"" + body + "\"}]}";
        return "{}\n{\"type\":\"log\",\"item_count\":1,\"length\":" +
               std::to_string(payload.size()) + "}\n" + payload;
    }

private:
    std::filesystem::path run_;
    int count_ = 0;
};

// A stored report that can never be sent is dropped on its own; the reports behind it still
// go in the same round, whatever is wrong with the first.
TEST(Reporter, OneUnsendableReportDoesNotHoldBackTheOthers) {
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"type a number", "{}\n{\"type\":42,\"length\":2}\n{}"},
        {"type an object", "{}\n{\"type\":{\"a\":1},\"length\":2}\n{}"},
        {"type null", "{}\n{\"type\":null}\nx"},
        {"no item", "{}\n"},
        {"not an envelope", "\x89PNG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        LeftReports left(dir);
        const auto bad = left.put("bad", c.bytes);
        left.put("good", LeftReports::log("kept"));
        auto transport = std::make_shared<RecordingTransport>();
        auto reporter = Reporter::start(optionsFor(dir, transport));
        ASSERT_NE(reporter, nullptr);
        reporter->close();
        ASSERT_EQ(transport->requests().size(), 1u);
        EXPECT_THAT(transport->requests()[0].body, ::testing::HasSubstr("kept"));
        EXPECT_TRUE(reportsBelow(dir.path()).empty());
    }
}

// A full store makes room by dropping the oldest usage logs; crash reports go only when
// they alone are too many.
TEST(Reporter, FullStoreDropsUsageLogsBeforeCrashReports) {
    const struct {
        const char* what;
        std::size_t crashes;  // written first, so they are the oldest
        std::size_t logs;
        std::size_t crashesKept;
    } cases[] = {
        {"one crash, a hundred logs", 1, RunDatabase::kMaxKeptReports, 1},
        {"crashes only, one too many", RunDatabase::kMaxKeptReports + 1, 0,
         RunDatabase::kMaxKeptReports},
        {"crashes fill the store", RunDatabase::kMaxKeptReports, 3, RunDatabase::kMaxKeptReports},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        LeftReports left(dir);
        for (std::size_t i = 0; i < c.crashes; ++i) {
            left.put("crash" + std::to_string(i), LeftReports::crash(std::to_string(i)));
        }
        for (std::size_t i = 0; i < c.logs; ++i) {
            left.put("log" + std::to_string(i), LeftReports::log("l"));
        }
        // Offline: nothing is sent, so what the start-up kept stays on disk.
        auto transport = std::make_shared<RecordingTransport>(TransportResponse{0, {}, {}});
        auto reporter = Reporter::start(optionsFor(dir, transport));
        ASSERT_NE(reporter, nullptr);
        reporter->close();

        const auto kept = reportsBelow(dir.path());
        EXPECT_EQ(kept.size(), RunDatabase::kMaxKeptReports);
        std::size_t crashesKept = 0;
        for (const auto& report : kept) {
            crashesKept += report.filename().string().starts_with("crash") ? 1 : 0;
        }
        EXPECT_EQ(crashesKept, c.crashesKept);
        if (c.crashes > c.crashesKept) {  // the newest crashes are the ones kept
            EXPECT_FALSE(std::filesystem::exists(kept.front().parent_path() / "crash0.envelope"));
        }
    }
}

// A DSN the reporter cannot use says so once on standard error; a good one says nothing.
TEST(Reporter, RefusedDsnSaysSoOnce) {
    const struct {
        std::string dsn;
        std::string says;  // empty: nothing at all
    } cases[] = {
        {"https://0123abcd@reports.example.com/42", ""},
        {"http://0123abcd@reports.example.com/42", "not HTTPS"},
        {"https://reports.example.com/42", "not a valid DSN"},
        {"reports", "not a valid DSN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dsn);
        TempDir dir;
        auto transport = std::make_shared<RecordingTransport>();
        ::testing::internal::CaptureStderr();
        auto reporter = Reporter::start(optionsFor(dir, transport, c.dsn));
        if (reporter) {
            for (int i = 0; i < 3; ++i) {
                reporter->log("info", "event", {});
            }
            reporter->close();
        }
        const std::string said = ::testing::internal::GetCapturedStderr();
        ASSERT_NE(reporter, nullptr);
        if (c.says.empty()) {
            EXPECT_EQ(said, "");
            EXPECT_EQ(transport->requests().size(), 1u);
        } else {
            EXPECT_THAT(said, ::testing::HasSubstr(c.says));
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
            EXPECT_TRUE(transport->requests().empty());
        }
    }
}

}  // namespace
}  // namespace telemetry
