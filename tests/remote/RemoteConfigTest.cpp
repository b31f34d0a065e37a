// Interpretation of the remote document: one table of bodies with the expected outcome.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "remote/RemoteConfig.h"
#include "remote/Response.h"
#include "support/Utf8Cases.h"

namespace {

using namespace std::string_literals;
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
        {"a second object", R"({"items":[]}{"items":[]})", std::nullopt},
        {"NUL after the object", "{\"items\":[]}\0"s, std::nullopt},
        {"NUL, then garbage", "{\"items\":[]}\0{\"x\":"s, std::nullopt},
        {"NUL, then white space", "{\"items\":[]}\0 \n"s, std::nullopt},
        {"NUL inside the object", "{\"items\":[]\0}"s, std::nullopt},
        {"raw NUL in a string", "{\"items\":[{\"name\":\"a\0\"}]}"s, std::nullopt},
        {"white space after the object", "{\"items\":[]} \r\n\t", RemoteConfig{}},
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

// Every value goes through the one strict codec: a name is taken exactly when its bytes are
// well-formed UTF-8 (a raw NUL is never valid JSON), and taken unchanged.
TEST(RemoteConfigTest, NamesFollowTheSharedUtf8Table) {
    for (const auto& c : testsupport::kUtf8Cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "x" + std::string(c.bytes);
        RemoteConfig out;
        const bool accepted =
            boosters::parseRemoteConfig(R"({"items":[{"name":")" + name + R"("}]})", out);
        EXPECT_EQ(accepted, c.valid && !c.hasNul);
        if (accepted) {
            ASSERT_EQ(out.items.size(), 1u);
            EXPECT_EQ(out.items[0].name, name);
        }
    }
}

// A refused document says which rule it breaks; an accepted one has no reason.
TEST(RemoteConfigTest, RefusalNamesTheBrokenRule) {
    const struct {
        std::string body;
        std::string reasonPart;  // empty: accepted
    } cases[] = {
        {R"({"items":[]})", ""},
        {"", "empty"},
        {std::string(boosters::kMaxBodyBytes + 1, ' '), "larger than"},
        {"{\"items\":[],\"x\":\"\xC0\xAF\"}", "UTF-8"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF{}", "byte-order mark"},
        {"{\"items\":[]}\0x"s, "NUL byte at offset 12"},
        {R"({"items":[]} x)", "malformed JSON"},
        {R"({"items":[],"items":[]})", "\"items\" appears twice"},
        {R"({"items":[],"x":)" + std::string(100, '[') + std::string(100, ']') + "}", "nesting"},
        {"[]", "not an object"},
        {R"({"moreUrl":""})", "\"items\" is missing"},
        {R"({"items":{}})", "\"items\" is not an array"},
        {R"({"items":[{"name":"a"},7]})", "items[1] is not an object"},
        {R"({"items":[{"name":""}]})", "items[0] has no non-empty \"name\""},
        {R"({"items":[{"name":"a","code":1}]})", "items[0].\"code\" is not a string"},
        {R"({"items":[],"translationDisabled":1})", "\"translationDisabled\" is not a boolean"},
        {R"({"items":[],"updateVersion":"v\u0000"})", "\"updateVersion\" contains U+0000"},
        {R"({"items":[],"websiteUrl":null})", "\"websiteUrl\" is not a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 60));
        RemoteConfig out;
        std::string reason = "stale";
        const bool accepted = boosters::parseRemoteConfig(c.body, out, reason);
        EXPECT_EQ(accepted, c.reasonPart.empty());
        if (c.reasonPart.empty()) {
            EXPECT_EQ(reason, "");
        } else {
            EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << reason;
        }
    }
}

}  // namespace
