#include <gtest/gtest.h>

#include "Envelope.h"

namespace telemetry {
namespace {

TEST(Envelope, FramesPayloadsByByteLength) {
    // Newlines inside a payload and multi-byte characters: only the byte length in the
    // item header says where the payload ends.
    const std::string raw = "first line\nsecond 汉化成功 ✓\n\nlast";
    const std::string json = R"({"body":"恢复原文\n"})";
    Envelope envelope(nlohmann::json{{"event_id", "0123456789abcdef0123456789abcdef"}});
    envelope.addItem("attachment", raw);
    envelope.addItem("log", json, "application/vnd.sentry.items.log+json", 1);

    const std::string bytes = envelope.serialize();
    const std::string expected =
        R"({"event_id":"0123456789abcdef0123456789abcdef"})"
        "\n"
        R"({"length":)" +
        std::to_string(raw.size()) + R"(,"type":"attachment"})" + "\n" + raw + "\n" +
        R"({"content_type":"application/vnd.sentry.items.log+json","item_count":1,"length":)" +
        std::to_string(json.size()) + R"(,"type":"log"})" + "\n" + json + "\n";
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(raw.size(), 40u);  // bytes, not characters

    const auto parsed = Envelope::parse(bytes);
    ASSERT_TRUE(parsed.has_value());
    ASSERT_EQ(parsed->items().size(), 2u);
    EXPECT_EQ(parsed->items()[0].payload, raw);
    EXPECT_EQ(parsed->items()[1].payload, json);
    EXPECT_EQ(parsed->items()[1].header["item_count"], 1);
    EXPECT_EQ(parsed->header()["event_id"], "0123456789abcdef0123456789abcdef");
}

TEST(Envelope, InvalidUtf8IsReplacedNotFatal) {
    const std::string text = toCompactJson({{"body", std::string("a\xff") + "b"}});
    EXPECT_EQ(text,
              "{\"body\":\"a\xEF\xBF\xBD"
              "b\"}");
}

TEST(Envelope, RejectsBrokenFraming) {
    const char* cases[] = {
        "",                                             // no header
        "not json\n",                                   // header not JSON
        "[1]\n",                                        // header not an object
        "{}\n{\"type\":\"log\",\"length\":10}\nshort",  // length past the end
        "{}\n{\"type\":\"log\",\"length\":2}\nabc\n",   // payload not followed by newline
        "{}\n{\"length\":2}\nab\n",                     // item without type
        "{}\n{\"type\":\"log\",\"length\":-1}\nab\n",   // negative length
    };
    for (const char* bytes : cases) {
        SCOPED_TRACE(bytes);
        EXPECT_FALSE(Envelope::parse(bytes).has_value());
    }
    // Items without a length run to the end of their line.
    const auto parsed = Envelope::parse("{}\n{\"type\":\"event\"}\n{\"a\":1}\n");
    ASSERT_TRUE(parsed.has_value());
    ASSERT_EQ(parsed->items().size(), 1u);
    EXPECT_EQ(parsed->items()[0].payload, "{\"a\":1}");
}

// Sending stamps the header with the time in RFC 3339 UTC and leaves every byte after the
// header line alone, payloads that hold newlines and JSON-looking text included.
TEST(Envelope, SentAtIsAddedToTheHeaderOnly) {
    using namespace std::chrono;
    const struct {
        sys_days day;
        milliseconds time;
        const char* text;
    } times[] = {
        {sys_days{1970y / January / 1}, 0ms, "1970-01-01T00:00:00.000Z"},
        {sys_days{2024y / February / 29}, 23h + 59min + 59s + 999ms, "2024-02-29T23:59:59.999Z"},
        {sys_days{2038y / January / 19}, 3h + 14min + 8s + 7ms, "2038-01-19T03:14:08.007Z"},
    };
    for (const auto& t : times) {
        EXPECT_EQ(rfc3339(t.day + t.time), t.text);
    }

    Envelope envelope(nlohmann::json{{"event_id", "0123456789abcdef0123456789abcdef"}});
    envelope.addItem("event", "{\"a\":\"line\nbreak\"}\n{\"sent_at\":1}");
    const std::string stored = envelope.serialize();
    const auto when = sys_days{2025y / May / 4} + 8h + 9min + 10s + 123ms;
    const std::string sent = withSentAt(stored, when);
    EXPECT_EQ(sent.substr(sent.find('\n')), stored.substr(stored.find('\n')));
    const auto parsed = Envelope::parse(sent);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->header()["sent_at"], "2025-05-04T08:09:10.123Z");
    EXPECT_EQ(parsed->header()["event_id"], "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(parsed->items().at(0).payload, envelope.items()[0].payload);
    EXPECT_EQ(withSentAt("not json\n{}", when), "not json\n{}");
}

}  // namespace
}  // namespace telemetry
