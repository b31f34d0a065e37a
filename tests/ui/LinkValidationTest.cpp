#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/Utf8Cases.h"
#include "ui/LinkValidation.h"

namespace {

struct LinkCase {
    const char* name;
    std::string link;
    bool valid;
};

void PrintTo(const LinkCase& c, std::ostream* out) {
    *out << c.name;
}

// A link of exactly `units` UTF-16 units whose last character lies beyond U+FFFF (U+1F600:
// two units, four UTF-8 bytes), so counting bytes or characters instead of units shows.
std::string linkOfUnitsEndingInEmoji(std::size_t units) {
    std::string link = "https://example.com/";
    link.append(units - link.size() - 2, 'a');
    return link + "\xF0\x9F\x98\x80";
}

class LinkValidationTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkValidationTest, AcceptsOnlyOpenableHttpLinksWithAHost) {
    EXPECT_EQ(ui::isValidLinkUrl(GetParam().link), GetParam().valid) << GetParam().link;
}

const LinkCase kCases[] = {
    // Accepted.
    {"https", "https://example.com/tutorial?id=3#top", true},
    {"http", "http://example.com", true},
    {"capitalScheme", "HTTPS://EXAMPLE.COM/", true},
    {"mixedCaseScheme", "hTtP://example.com/", true},
    {"port", "https://example.com:8443/x", true},
    {"userinfoAndHost", "https://user:pw@example.com/", true},
    {"ipv4", "http://192.0.2.7/", true},
    {"ipv6", "https://[2001:db8::1]:8080/path", true},
    {"internationalHost", "https://例子.测试/页面", true},
    {"nonAsciiPathAndQuery", "https://example.com/路径?q=中文", true},
    {"strayPercentInQuery", "https://example.com/?discount=100%", true},
    {"percentEncodedHost", "https://%65xample.com/", true},
    // Scheme.
    {"file", "file:///C:/test", false},
    {"ftp", "ftp://example.com/", false},
    {"javascript", "javascript:alert(1)", false},
    {"missingSlashes", "https:example.com", false},
    {"oneSlash", "http:/example.com", false},
    {"schemeRelative", "//example.com/", false},
    {"leadingText", "xhttps://example.com/", false},
    {"empty", "", false},
    // Host.
    {"schemeAlone", "http://", false},
    {"httpsSchemeAlone", "https://", false},
    {"emptyUserinfoAndHost", "https://@", false},
    {"userinfoWithoutHost", "https://user:pw@/path", false},
    {"portWithoutHost", "https://:443/", false},
    {"pathWithoutHost", "https:///path", false},
    {"badPort", "https://example.com:port/", false},
    {"brokenIpv6", "https://[::1/", false},
    // White space and control characters anywhere.
    {"trailingSpace", "https://example.com/ ", false},
    {"leadingSpace", " https://example.com/", false},
    {"innerSpace", "https://exa mple.com/", false},
    {"tab", "https://example.com/\tx", false},
    {"newline", "https://example.com/\n", false},
    {"ideographicSpace", "https://example.com/\xE3\x80\x80", false},
    {"noBreakSpace", "https://example.com/\xC2\xA0", false},
    {"narrowNoBreakSpace",
     "https://example.com/a\xE2\x80\xAF"
     "b",
     false},
    {"lineSeparator", "https://example.com/\xE2\x80\xA8", false},
    {"nextLine", "https://example.com/\xC2\x85", false},
    {"delete", "https://example.com/\x7F", false},
    {"c1Control", "https://example.com/\xC2\x9B", false},
    {"nul", std::string("https://example.com/\0x", 22), false},
    // Encoding.
    {"invalidByte", "https://example.com/\xFF", false},
    {"truncatedSequence", "https://example.com/\xE4\xBD", false},
    {"overlongSlash", "https://example.com\xC0\xAF", false},
    {"encodedSurrogate", "https://example.com/\xED\xA0\x80", false},
    {"beyondUnicode", "https://example.com/\xF4\x90\x80\x80", false},
    // Length in UTF-16 units.
    {"maxLengthAscii", "https://example.com/" + std::string(8192 - 20, 'a'), true},
    {"overMaxLengthAscii", "https://example.com/" + std::string(8193 - 20, 'a'), false},
    {"maxLengthWithSurrogatePair", linkOfUnitsEndingInEmoji(8192), true},
    {"overMaxLengthWithSurrogatePair", linkOfUnitsEndingInEmoji(8193), false},
};

INSTANTIATE_TEST_SUITE_P(Table, LinkValidationTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The shared UTF-8 table in a link's path: taken exactly when the bytes are well-formed and
// hold no control character.
class LinkUtf8Test : public ::testing::TestWithParam<testsupport::Utf8Case> {};

TEST_P(LinkUtf8Test, PathBytesFollowTheStrictCodec) {
    const auto& c = GetParam();
    EXPECT_EQ(ui::isValidLinkUrl("https://example.com/" + std::string(c.bytes)),
              c.valid && !c.hasControl);
}

INSTANTIATE_TEST_SUITE_P(SharedTable, LinkUtf8Test, ::testing::ValuesIn(testsupport::kUtf8Cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
