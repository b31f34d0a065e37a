// Interpretation of the remote document: one table of bodies with the expected outcome.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Utf8.h"
#include "remote/RemoteConfig.h"
#include "remote/Response.h"

namespace {

using boosters::BoosterItem;
using boosters::RemoteConfig;

RemoteConfig withItems(std::vector<BoosterItem> items) {
    RemoteConfig config;
    config.items = std::move(items);
    return config;
}

std::string repeat(const std::string& text, std::size_t times) {
    std::string out;
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

// {"items":[],"pad":"aaa..."} padded to exactly `size` bytes.
std::string paddedDocument(std::size_t size) {
    const std::string head = R"({"items":[],"pad":")";
    const std::string tail = R"("})";
    return head + std::string(size - head.size() - tail.size(), 'a') + tail;
}

struct Case {
    const char* what;
    std::string body;
    std::optional<RemoteConfig> expected;  // nullopt: rejected
};

std::vector<Case> cases() {
    const std::string full = R"({
        "items": [
            {"name": "快连", "duration": "7天", "code": "KL-2024", "tutorialUrl": "https://a.example/t"},
            {"name": "B", "code": "c2"}
        ],
        "moreUrl": "https://a.example/more",
        "translationDisabled": true,
        "updateVersion": "v1.1.0",
        "updateUrl": "https://a.example/dl",
        "websiteUrl": "https://a.example/",
        "unknown": {"nested": [1, 2.5, null, false]}
    })";
    RemoteConfig fullConfig =
        withItems({{"快连", "7天", "KL-2024", "https://a.example/t"}, {"B", "", "c2", ""}});
    fullConfig.moreUrl = "https://a.example/more";
    fullConfig.translationDisabled = true;
    fullConfig.updateVersion = "v1.1.0";
    fullConfig.updateUrl = "https://a.example/dl";
    fullConfig.websiteUrl = "https://a.example/";

    RemoteConfig refusing;
    refusing.translationDisabled = true;
    refusing.updateVersion = "v2.0";

    RemoteConfig remoteList = withItems({{"远程列表", "", "", ""}});
    remoteList.updateVersion = "v8.0";

    RemoteConfig emptyVersion;
    emptyVersion.updateVersion = "";

    const auto fourRows =
        withItems({{"a", "", "", ""}, {"b", "", "", ""}, {"c", "", "", ""}, {"d", "", "", ""}});
    const std::string fourEntries = R"({"name":"a"},{"name":"b"},{"name":"c"},{"name":"d"})";
    const std::string bom = "\xEF\xBB\xBF";

    return {
        // Accepted documents.
        {"every member", full, fullConfig},
        {"only an empty list", R"({"items":[]})", RemoteConfig{}},
        {"refusal and a newer version",
         R"({"items":[],"translationDisabled":true,"updateVersion":"v2.0"})", refusing},
        {"one named row",
         R"({"items":[{"name":"远程列表"}],"translationDisabled":false,"updateVersion":"v8.0"})",
         remoteList},
        {"a fifth entry is never examined", R"({"items":[)" + fourEntries + R"(,42]})", fourRows},
        {"nor a sixth", R"({"items":[)" + fourEntries + R"(,42,{"code":"x"}]})", fourRows},
        {"present empty updateVersion", R"({"items":[],"updateVersion":""})", emptyVersion},
        {"one byte-order mark", bom + R"({"items":[]})", RemoteConfig{}},
        {"U+0000 in an ignored member", R"({"items":[],"note":"a\u0000b"})", RemoteConfig{}},
        {"same key in different objects", R"({"items":[{"name":"a"},{"name":"b"}]})",
         withItems({{"a", "", "", ""}, {"b", "", "", ""}})},
        {"escapes and non-BMP text", R"({"items":[{"name":"\u00e9\ud83d\ude00 😀"}]})",
         withItems({{"\xC3\xA9\xF0\x9F\x98\x80 \xF0\x9F\x98\x80", "", "", ""}})},
        {"moderate nesting elsewhere",
         R"({"items":[],"x":)" + repeat("[", 20) + repeat("]", 20) + "}", RemoteConfig{}},
        {"an integer too big for 64 bits", R"({"items":[],"x":123456789012345678901234567890})",
         RemoteConfig{}},
        {"exactly 1 MiB", paddedDocument(boosters::kMaxBodyBytes), RemoteConfig{}},
        {"values kept verbatim", R"({"items":[{"name":"  a  "}],"updateVersion":" v1.0.2"})",
         [] {
             auto c = withItems({{"  a  ", "", "", ""}});
             c.updateVersion = " v1.0.2";
             return c;
         }()},

        // Rejected: framing and encoding.
        {"empty body", "", std::nullopt},
        {"over 1 MiB", paddedDocument(boosters::kMaxBodyBytes + 1), std::nullopt},
        {"not JSON", "bad JSON", std::nullopt},
        {"truncated", R"({"items":[)", std::nullopt},
        {"trailing garbage", R"({"items":[]} x)", std::nullopt},
        {"comment", R"({"items":[] /* note */})", std::nullopt},
        {"only a byte-order mark", bom, std::nullopt},
        {"two byte-order marks", bom + bom + R"({"items":[]})", std::nullopt},
        {"invalid UTF-8 in a value", "{\"items\":[{\"name\":\"\xC0\xAF\"}]}", std::nullopt},
        {"invalid UTF-8 in an ignored value", "{\"items\":[],\"x\":\"\xED\xA0\x80\"}",
         std::nullopt},
        {"lone surrogate escape", R"({"items":[],"x":"\ud800"})", std::nullopt},
        {"array at the top", R"([{"items":[]}])", std::nullopt},
        {"string at the top", R"("items")", std::nullopt},
        {"null at the top", "null", std::nullopt},
        {"duplicate top-level key", R"({"items":[],"items":[]})", std::nullopt},
        {"duplicate key in an entry", R"({"items":[{"name":"a","name":"b"}]})", std::nullopt},
        {"duplicate key in an ignored object", R"({"items":[],"x":{"k":1,"k":2}})", std::nullopt},
        {"deep nesting", R"({"items":[],"x":)" + repeat("[", 100000) + repeat("]", 100000) + "}",
         std::nullopt},
        {"number past the range of a double", R"({"items":[],"x":1e400})", std::nullopt},
        {"negative number past the range", R"({"items":[],"x":-1e400})", std::nullopt},

        // Rejected: the members.
        {"no items", R"({"moreUrl":""})", std::nullopt},
        {"items an object", R"({"items":{"name":"a"}})", std::nullopt},
        {"items null", R"({"items":null})", std::nullopt},
        {"entry not an object", R"({"items":[42]})", std::nullopt},
        {"entry without name", R"({"items":[{"code":"x"}]})", std::nullopt},
        {"second of four without name",
         R"({"items":[{"name":"a"},{"code":"b"},{"name":"c"},{"name":"d"}]})", std::nullopt},
        {"empty name", R"({"items":[{"name":""}]})", std::nullopt},
        {"null name", R"({"items":[{"name":null}]})", std::nullopt},
        {"duration a number", R"({"items":[{"name":"a","duration":7}]})", std::nullopt},
        {"code null", R"({"items":[{"name":"a","code":null}]})", std::nullopt},
        {"tutorialUrl an array", R"({"items":[{"name":"a","tutorialUrl":[]}]})", std::nullopt},
        {"U+0000 escaped in a name", R"({"items":[{"name":"a\u0000"}]})", std::nullopt},
        {"U+0000 in a link", R"({"items":[],"websiteUrl":"https://x\u0000"})", std::nullopt},
        {"translationDisabled a string", R"({"items":[],"translationDisabled":"true"})",
         std::nullopt},
        {"translationDisabled null", R"({"items":[],"translationDisabled":null})", std::nullopt},
        {"translationDisabled a number", R"({"items":[],"translationDisabled":1})", std::nullopt},
        {"updateVersion null", R"({"items":[],"updateVersion":null})", std::nullopt},
        {"updateVersion a number", R"({"items":[],"updateVersion":1.1})", std::nullopt},
        {"updateVersion with U+0000", R"({"items":[],"updateVersion":"v2\u0000"})", std::nullopt},
        {"moreUrl null", R"({"items":[],"moreUrl":null})", std::nullopt},
        {"updateUrl an object", R"({"items":[],"updateUrl":{}})", std::nullopt},
        {"websiteUrl a boolean", R"({"items":[],"websiteUrl":true})", std::nullopt},
    };
}

TEST(RemoteConfigTest, DocumentsAreTakenWholeOrNotAtAll) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.what);
        // Start from something that is not the defaults, so a reset shows.
        RemoteConfig out = withItems({{"stale", "", "", ""}});
        out.translationDisabled = true;
        out.updateVersion = "stale";
        const bool accepted = boosters::parseRemoteConfig(c.body, out);
        EXPECT_EQ(accepted, c.expected.has_value());
        EXPECT_TRUE(out == c.expected.value_or(RemoteConfig{}));
    }
}

// A download cut short must never count as a document, whichever byte it stops at.
TEST(RemoteConfigTest, NoTruncationOfADocumentIsAccepted) {
    const std::string full =
        "\xEF\xBB\xBF"
        R"({"items":[{"name":"快连","code":"K\u004C"},{"name":"b"}],)"
        R"("translationDisabled":true,"updateVersion":"v2","moreUrl":"https://m.example/"})";
    for (std::size_t length = 0; length < full.size(); ++length) {
        RemoteConfig out;
        EXPECT_FALSE(boosters::parseRemoteConfig(full.substr(0, length), out)) << length;
        EXPECT_TRUE(out == RemoteConfig{}) << length;
    }
    RemoteConfig out;
    EXPECT_TRUE(boosters::parseRemoteConfig(full, out));
    EXPECT_EQ(out.items.size(), 2u);
}

TEST(RemoteConfigTest, ByteOrderMarkChangesNothing) {
    const std::string body = R"({"items":[{"name":"n","code":"c"}],"updateVersion":"v3"})";
    RemoteConfig plain;
    RemoteConfig marked;
    ASSERT_TRUE(boosters::parseRemoteConfig(body, plain));
    ASSERT_TRUE(boosters::parseRemoteConfig("\xEF\xBB\xBF" + body, marked));
    EXPECT_TRUE(plain == marked);
}

TEST(RemoteConfigTest, UpdateIsOfferedForAnyOtherVersionText) {
    const struct {
        std::string version;
        bool offered;
    } cases[] = {
        {"v1.0.2", false}, {"v1.0.1", true},  {"v8.0", true}, {"V1.0.2", true},
        {"1.0.2", true},   {"v1.0.2 ", true}, {"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        RemoteConfig config;
        config.updateVersion = c.version;
        EXPECT_EQ(boosters::isUpdateAvailable(config), c.offered);
    }
    EXPECT_FALSE(boosters::isUpdateAvailable(RemoteConfig{}));
}

TEST(Utf8Test, OnlyWellFormedSequencesPass) {
    const struct {
        const char* what;
        std::string bytes;
        bool valid;
    } cases[] = {
        {"empty", "", true},
        {"ASCII", "items", true},
        {"two bytes", "\xC3\xA9", true},
        {"three bytes", "\xE4\xB8\xAD", true},
        {"four bytes", "\xF0\x9F\x98\x80", true},
        {"last code point", "\xF4\x8F\xBF\xBF", true},
        {"before the surrogates", "\xED\x9F\xBF", true},
        {"after the surrogates", "\xEE\x80\x80", true},
        {"NUL is well-formed", std::string("a\0b", 3), true},
        {"overlong two bytes", "\xC0\xAF", false},
        {"overlong two bytes, C1", "\xC1\xBF", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"overlong four bytes", "\xF0\x80\x80\xAF", false},
        {"high surrogate", "\xED\xA0\x80", false},
        {"low surrogate", "\xED\xBF\xBF", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
        {"lead byte F5", "\xF5\x80\x80\x80", false},
        {"lead byte FF", "\xFF", false},
        {"stray continuation", "a\x80", false},
        {"truncated at the end", "\xE4\xB8", false},
        {"truncated before ASCII", "\xE4\xB8z", false},
        {"four-byte lead, three bytes", "\xF0\x9F\x98", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(boosters::detail::isStrictUtf8(c.bytes), c.valid);
    }
}

}  // namespace
