#include <gtest/gtest.h>

#include "kit/Values.h"

namespace {

using kit::Rect;

TEST(ValuesTest, ColoursAreEightHexDigitsAlphaFirst) {
    struct Case {
        const char* text;
        std::optional<kit::Color> expected;
    };
    const Case cases[] = {
        {"#FF7656FF", 0xFF7656FFu},
        {"#613d3266", 0x613D3266u},
        {" #00000000 ", 0x00000000u},
        {"#FFF", std::nullopt},         // short form is not part of the dialect
        {"#7656FF", std::nullopt},      // no alpha
        {"FF7656FF", std::nullopt},     // no '#'
        {"#FF7656FG", std::nullopt},    // not hex
        {"#FF7656FF00", std::nullopt},  // too long
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kit::parseColor(c.text), c.expected) << c.text;
    }
}

TEST(ValuesTest, NumbersAndRectangles) {
    EXPECT_EQ(kit::parseInt("48"), 48);
    EXPECT_EQ(kit::parseInt("-1"), -1);
    EXPECT_EQ(kit::parseInt(" 7 "), 7);
    EXPECT_FALSE(kit::parseInt("12px"));
    EXPECT_FALSE(kit::parseInt(""));
    EXPECT_FALSE(kit::parseInt("99999999999999"));

    struct Case {
        const char* text;
        std::optional<Rect> expected;
    };
    const Case rects[] = {
        {"25,13,25,0", Rect{25, 13, 25, 0}},
        {"0,2", Rect{0, 2, 0, 0}},  // missing trailing numbers are 0
        {"16", Rect{16, 0, 0, 0}},
        {"0,-1,20,0", Rect{0, -1, 20, 0}},
        {"1,2,3,4,5", std::nullopt},
        {"1,,3", std::nullopt},
        {"a,b", std::nullopt},
    };
    for (const Case& c : rects) {
        EXPECT_EQ(kit::parseRect(c.text), c.expected) << c.text;
    }
    EXPECT_EQ(kit::parseSize("960,640"), (kit::Size{960, 640}));
    EXPECT_FALSE(kit::parseSize("960"));
}

TEST(ValuesTest, AttributeListsKeepOrderAndStopAtMalformedTails) {
    auto list = kit::parseAttributeList(
        "font=\"0\" textcolor='#FFB7AECF'  cursor=\"hand\" broken=\"unterminated");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], (std::pair<std::string, std::string>{"font", "0"}));
    EXPECT_EQ(list[1].second, "#FFB7AECF");
    EXPECT_EQ(list[2].first, "cursor");
    EXPECT_TRUE(kit::parseAttributeList("").empty());
    EXPECT_TRUE(kit::parseAttributeList("=\"x\"").empty());
}

TEST(ValuesTest, MulDivRoundsLikeTheDpiScaling) {
    EXPECT_EQ(kit::mulDiv(144, 100, 96), 150);
    EXPECT_EQ(kit::mulDiv(120, 100, 96), 125);
    EXPECT_EQ(kit::mulDiv(12, 150, 100), 18);
    EXPECT_EQ(kit::mulDiv(-1, 150, 100), -2);  // halves away from zero
    EXPECT_EQ(kit::mulDiv(5, 1, 0), 5);
}

}  // namespace
