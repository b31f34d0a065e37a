/*
 * Tests the public telemetry calls (initialize, usage events, tracked clicks and copies, shutdown)
 * through a RecordingTransport, whose captured envelopes are decoded into log records by recordsOf
 * and bodiesOf. Other cases check how the DSN and environment are chosen from environment
 * variables and DO_NOT_TRACK, and how booster names map to copy events. Each test pairs initialize
 * with shutdown, because a second initialize while one is running is refused. The failed-start
 * tests check that the single failure line goes to the debugger on Windows and to standard error
 * elsewhere.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <fstream>

#include "Dsn.h"
#include "Envelope.h"
#include "TelemetryRules.h"
#include "TelemetryTestSupport.h"
#include "platform/System.h"
#include "telemetry/BuildConfig.h"
#include "telemetry/Telemetry.h"

namespace telemetry {
namespace {

using test::RecordingTransport;
using test::ScopedEnv;
using test::TempDir;

// The log records a transport received, in order.
std::vector<nlohmann::json> recordsOf(const RecordingTransport& transport) {
    // Flattens every log item's "items" array across all requests in arrival order; bodies that do
    // not parse as envelopes and items of other types are skipped.
    std::vector<nlohmann::json> records;
    for (const auto& request : transport.requests()) {
        const auto envelope = Envelope::parse(request.body);
        if (!envelope) {
            continue;
        }
        for (const auto& item : envelope->items()) {
            if (item.header.value("type", "") == "log") {
                const auto payload = nlohmann::json::parse(item.payload);
                for (const auto& record : payload["items"]) {
                    records.push_back(record);
                }
            }
        }
    }
    return records;
}

std::vector<std::string> bodiesOf(const RecordingTransport& transport) {
    std::vector<std::string> bodies;
    for (const auto& record : recordsOf(transport)) {
        bodies.push_back(record["body"]);
    }
    return bodies;
}

TEST(Telemetry, UsageEventRecord) {
    TempDir dir;
    auto transport = std::make_shared<RecordingTransport>();
    ASSERT_TRUE(initialize(dir.path(), transport));
    sendUsageEvent(kShowEvent);
    // A null event name sends nothing, so exactly one record is expected.
    sendUsageEvent(nullptr);
    shutdown();

    const auto requests = transport->requests();
    ASSERT_EQ(requests.size(), 1u);
    // With a transport given, the built-in DSN is used whatever the environment variables say, as
    // DsnAndEnvironmentChoice also checks.
    EXPECT_EQ(requests[0].url, Dsn::parse(kBuiltInDsn)->envelopeUrl());
    const auto records = recordsOf(*transport);
    ASSERT_EQ(records.size(), 1u) << requests[0].body;
    const auto& record = records[0];
    EXPECT_EQ(record["level"], "info");
    EXPECT_EQ(record["body"], kShowEvent);
    const nlohmann::json expectedAttributes = {
        {"event_name", {{"value", kShowEvent}, {"type", "string"}}},
        {"event_category", {{"value", "usage"}, {"type", "string"}}},
        {"sentry.release", {{"value", "vesk2-translate@1.0"}, {"type", "string"}}},
        {"sentry.environment", {{"value", "test"}, {"type", "string"}}},
        {"sentry.sdk.name", {{"value", "vesk2.telemetry"}, {"type", "string"}}},
        {"sentry.sdk.version", {{"value", "1.0.0"}, {"type", "string"}}},
        {"os.name", {{"value", platform::systemDescription().name}, {"type", "string"}}},
        {"os.version", {{"value", platform::systemDescription().version}, {"type", "string"}}},
    };
    // The environment is "test" because a transport was passed to initialize.
    EXPECT_EQ(record["attributes"], expectedAttributes);
    EXPECT_FALSE(platform::systemDescription().version.empty());
    EXPECT_EQ(record["trace_id"].get<std::string>().size(), 32u);
    // Once everything is sent, shutdown leaves no files under the database folder.
    EXPECT_TRUE(test::filesBelow(dir.path()).empty());  // all sent, run folder gone
}

TEST(Telemetry, BatchesAtMostHundredRecordsPerEnvelope) {
    TempDir dir;
    auto transport = std::make_shared<RecordingTransport>();
    ASSERT_TRUE(initialize(dir.path(), transport));
    // 250 records split into envelopes of 100, 100 and 50, each envelope's item_count matching its
    // payload's length.
    for (int i = 0; i < 250; ++i) {
        trackMoreClick();
    }
    shutdown();
    std::vector<int> counts;
    for (const auto& request : transport->requests()) {
        const auto envelope = Envelope::parse(request.body);
        ASSERT_TRUE(envelope.has_value());
        ASSERT_EQ(envelope->items().size(), 1u);
        const auto& item = envelope->items()[0];
        const auto payload = nlohmann::json::parse(item.payload);
        EXPECT_EQ(item.header["item_count"], payload["items"].size());
        counts.push_back(item.header["item_count"]);
    }
    EXPECT_EQ(counts, (std::vector<int>{100, 100, 50}));
}

TEST(Telemetry, ClickAndCopyRules) {
    TempDir dir;
    auto transport = std::make_shared<RecordingTransport>();
    ASSERT_TRUE(initialize(dir.path(), transport));
    // A translate click is sent only when neither flag is set, so only the first of these four
    // counts.
    trackTranslateClick(false, false);  // sends
    trackTranslateClick(true, false);   // already localised
    trackTranslateClick(false, true);   // blocked
    trackTranslateClick(true, true);
    trackMoreClick();
    trackBoosterCodeCopy("uu加速器", true);
    trackBoosterCodeCopy("UU", false);  // failed copy
    trackBoosterCodeCopy("Biubiu", true);
    // "奇遊" without "加速器" matches no booster, so it sends nothing; the failed "UU" copy is dropped
    // too, leaving three copy events.
    trackBoosterCodeCopy("奇遊", true);
    trackBoosterCodeCopy("雷神", true);
    shutdown();
    EXPECT_EQ(bodiesOf(*transport),
              (std::vector<std::string>{kTranslateClickEvent, kMoreClickEvent, kUuCopyEvent,
                                        kBiubiuCopyEvent, kLeishenCopyEvent}));
}

TEST(Telemetry, BoosterNames) {
    // Latin names match regardless of ASCII case, with or without the "加速器" suffix; Chinese names
    // must match exactly, and the traditional "奇遊" counts only with the suffix.
    const std::pair<const char*, const char*> cases[] = {
        {"UU加速器", kUuCopyEvent},
        {"uu加速器", kUuCopyEvent},
        {"Uu", kUuCopyEvent},
        {"ＵＵ", nullptr},  // full-width letters are not ASCII
        {"UU ", nullptr},   // no trimming
        {"UU加速", nullptr},
        {"奇游加速器", kQiyouCopyEvent},
        {"奇游", kQiyouCopyEvent},
        {"奇遊加速器", kQiyouCopyEvent},
        {"奇遊", nullptr},
        {"雷神加速器", kLeishenCopyEvent},
        {"雷神", kLeishenCopyEvent},
        {"BIUBIU", kBiubiuCopyEvent},
        {"biubiu加速器", kBiubiuCopyEvent},
        {"BiuBiu加速器", kBiubiuCopyEvent},
        {"biu", nullptr},
        {"", nullptr},
    };
    for (const auto& [name, event] : cases) {
        SCOPED_TRACE(name);
        const char* found = boosterCopyEventName(name);
        if (event == nullptr) {
            EXPECT_EQ(found, nullptr);
        } else {
            ASSERT_NE(found, nullptr);
            EXPECT_STREQ(found, event);
        }
    }
}

TEST(Telemetry, DsnAndEnvironmentChoice) {
    struct Case {
        std::optional<std::string> dsnVariable;
        std::optional<std::string> environmentVariable;
        bool withTransport;
        std::string dsn;
        std::string environment;
        std::optional<std::string> doNotTrack = std::nullopt;
    };
    const std::string builtIn(kBuiltInDsn);
    // An unset DSN variable means the built-in DSN, and an empty one means none; an empty or unset
    // environment means "production". DO_NOT_TRACK turns the DSN off for "1" and " True " (spaces
    // and capitals allowed), but not for "0" or "no".
    const Case cases[] = {
        {std::nullopt, std::nullopt, false, builtIn, "production"},
        {"", std::nullopt, false, "", "production"},
        {"https://k@h.example/1", "", false, "https://k@h.example/1", "production"},
        {"https://k@h.example/1", "staging", false, "https://k@h.example/1", "staging"},
        {"", "staging", true, builtIn, "test"},  // a transport ignores the variables
        // The player's DO_NOT_TRACK switches everything off, whatever DSN is set.
        {std::nullopt, std::nullopt, false, "", "production", "1"},
        {"https://k@h.example/1", std::nullopt, false, "", "production", " True "},
        {std::nullopt, std::nullopt, false, builtIn, "production", "0"},
        {std::nullopt, std::nullopt, false, builtIn, "production", "no"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dsnVariable.value_or("(unset)") + " / " +
                     c.environmentVariable.value_or("(unset)") + " / " +
                     c.doNotTrack.value_or("(unset)"));
        // Cases that need an empty variable are skipped where ScopedEnv cannot set a variable to
        // empty.
        if (!ScopedEnv::kEmptyValues && (c.dsnVariable == "" || c.environmentVariable == "")) {
            continue;
        }
        const ScopedEnv dsn("VESK2_SENTRY_DSN", c.dsnVariable);
        const ScopedEnv environment("VESK2_SENTRY_ENVIRONMENT", c.environmentVariable);
        const ScopedEnv doNotTrack("DO_NOT_TRACK", c.doNotTrack);
        // Only resolves the settings; nothing is started, so no shutdown is needed.
        const auto settings = resolveStartSettings(c.withTransport);
        EXPECT_EQ(settings.dsn, c.dsn);
        EXPECT_EQ(settings.environment, c.environment);
    }
}

// Refused starts write nothing anywhere and leave every call a no-op.
TEST(Telemetry, RefusesQuietly) {
    TempDir dir;
    testing::internal::CaptureStderr();
    if (ScopedEnv::kEmptyValues) {
        const ScopedEnv dsn("VESK2_SENTRY_DSN", "");
        EXPECT_FALSE(initialize(dir.path()));
    }
    // A relative folder and an empty folder are both refused, and nothing on disk is created for
    // them.
    EXPECT_FALSE(initialize("relative/folder", std::make_shared<RecordingTransport>()));
    EXPECT_FALSE(initialize("", std::make_shared<RecordingTransport>()));
    sendUsageEvent(kShowEvent);
    trackMoreClick();
    shutdown();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(test::filesBelow(dir.path()).empty());
    EXPECT_FALSE(std::filesystem::exists("relative"));
}

TEST(Telemetry, SecondStartIsRefusedAndTheFirstStays) {
    TempDir dir;
    auto first = std::make_shared<RecordingTransport>();
    auto second = std::make_shared<RecordingTransport>();
    ASSERT_TRUE(initialize(dir.path(), first));
    // While the first run lives, a second start is refused and does not create its folder.
    EXPECT_FALSE(initialize(dir.path() / "other", second));
    trackMoreClick();
    shutdown();
    shutdown();  // a second stop does nothing
    EXPECT_EQ(bodiesOf(*first), std::vector<std::string>{kMoreClickEvent});
    EXPECT_TRUE(second->requests().empty());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "other"));

    // Once stopped, it can start again.
    auto third = std::make_shared<RecordingTransport>();
    // After shutdown, initialize succeeds again, and the shutdown that follows keeps the state
    // clean for later tests.
    EXPECT_TRUE(initialize(dir.path(), third));
    shutdown();
}

#ifdef _WIN32
// What OutputDebugStringW hands a debugger, caught on its way as the exception it raises.
std::string gDebuggerOutput;
// OutputDebugString raises a debug-print exception whose second parameter points at the text; the
// handler appends that text to gDebuggerOutput.
LONG WINAPI catchDebuggerOutput(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    if (record.NumberParameters >= 2 && record.ExceptionCode == DBG_PRINTEXCEPTION_WIDE_C) {
        // A wide character is narrowed by a plain cast, which keeps the text only for ASCII.
        const auto* text = reinterpret_cast<const wchar_t*>(record.ExceptionInformation[1]);
        for (; *text != L'\0'; ++text) {
            gDebuggerOutput += static_cast<char>(*text);  // the line is ASCII
        }
    } else if (record.NumberParameters >= 2 && record.ExceptionCode == DBG_PRINTEXCEPTION_C) {
        gDebuggerOutput += reinterpret_cast<const char*>(record.ExceptionInformation[1]);
    }
    // Searching on lets the exception go on being handled as it would without this handler.
    return EXCEPTION_CONTINUE_SEARCH;
}

TEST(Telemetry, FailedStartSaysSoToTheDebugger) {
    TempDir dir;
    std::ofstream(dir.path() / "file") << "x";  // the database cannot go beneath a file
    gDebuggerOutput.clear();
    // Registered first in the chain so it sees the exception before any other vectored handler.
    void* handler = ::AddVectoredExceptionHandler(1, catchDebuggerOutput);
    ASSERT_NE(handler, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(initialize(dir.path() / "file", std::make_shared<RecordingTransport>()));
    // The handler is removed before the assertions, so a failing check cannot leave it installed
    // for later tests.
    const std::string said = testing::internal::GetCapturedStderr();
    ::RemoveVectoredExceptionHandler(handler);
    // A debugger sees the wide text, or the narrow one when the wide exception goes unseen.
    EXPECT_THAT(gDebuggerOutput,
                ::testing::HasSubstr("Sentry analytics initialization failed; application "
                                     "continues.\n"));
    EXPECT_EQ(said, "");
    sendUsageEvent(kShowEvent);  // silently nothing
}
#else
// Elsewhere the failure is written to standard error as exactly one line.
TEST(Telemetry, FailedStartSaysSoOnStandardError) {
    TempDir dir;
    std::ofstream(dir.path() / "file") << "x";  // the database cannot go beneath a file
    testing::internal::CaptureStderr();
    EXPECT_FALSE(initialize(dir.path() / "file", std::make_shared<RecordingTransport>()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Sentry analytics initialization failed; application continues.\n");
    sendUsageEvent(kShowEvent);  // silently nothing
}

#endif

}  // namespace
}  // namespace telemetry
