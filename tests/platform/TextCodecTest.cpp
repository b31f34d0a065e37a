#include <gtest/gtest.h>

#include <string>

#include "platform/TextCodec.h"
#include "support/Utf8Cases.h"

namespace {

class TextCodecUtf8Test : public ::testing::TestWithParam<testsupport::Utf8Case> {};

// The verdict and the decoded units match the table, and the valid ones come back unchanged.
TEST_P(TextCodecUtf8Test, DecodesExactlyTheWellFormedBytes) {
    const auto& c = GetParam();
    EXPECT_EQ(platform::text::isValidUtf8(c.bytes), c.valid);
    const auto units = platform::text::utf8ToUtf16(c.bytes);
    ASSERT_EQ(units.has_value(), c.valid);
    if (c.valid) {
        EXPECT_EQ(*units, c.utf16);
        EXPECT_EQ(platform::text::utf16ToUtf8(c.utf16), std::string(c.bytes));
    }
}

INSTANTIATE_TEST_SUITE_P(SharedTable, TextCodecUtf8Test,
                         ::testing::ValuesIn(testsupport::kUtf8Cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextCodec, LoneSurrogatesInUtf16AreRefused) {
    const std::u16string refused[] = {
        u"\xD800", u"a\xDBFF", u"\xDC00", u"\xDFFFz", u"\xD83D\xD83D", u"\xDE00\xD83D",
    };
    for (const auto& text : refused) {
        EXPECT_FALSE(platform::text::utf16ToUtf8(text).has_value()) << int(text[0]);
    }
}

}  // namespace
