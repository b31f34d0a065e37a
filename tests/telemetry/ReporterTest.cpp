#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "Envelope.h"
#include "Reporter.h"
#include "TelemetryTestSupport.h"

namespace telemetry {
namespace {

using namespace std::chrono_literals;
using test::LoopbackReceiver;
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
        EXPECT_EQ(reportsBelow(dir.path()).size(), c.kept ? 1u : 0u);

        auto later = std::make_shared<RecordingTransport>();
        reporter = Reporter::start(optionsFor(dir, later));
        ASSERT_NE(reporter, nullptr);
        reporter->close();
        EXPECT_EQ(later->requests().size(), c.kept ? 1u : 0u);
        if (c.kept) {
            EXPECT_EQ(later->requests()[0].body, transport->requests()[0].body);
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

}  // namespace
}  // namespace telemetry
