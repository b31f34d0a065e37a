#include <gtest/gtest.h>

#include <limits>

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

// One table for the one scaling helper that the kit and the window look share.
TEST(ValuesTest, MulDivRoundsHalfAwayFromZeroAndAnswersMinusOneWhenItCannot) {
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    struct Case {
        int number, numerator, denominator, expected;
    };
    const Case cases[] = {
        {144, 100, 96, 150},  // the kit's scale for 144 DPI
        {120, 100, 96, 125},
        {12, 150, 100, 18},
        {12, 113, 100, 14},  // 13.56
        {-1, 150, 100, -2},  // -1.5: halves away from zero
        {-7, 1, 2, -4},
        {7, -1, 2, -4},  // the sign may come from the divisor
        {-7, -1, -2, -4},
        {3, 1, -2, -2},
        {5, 1, 0, -1},  // no divisor
        {0, 0, 0, -1},
        {kMax, 2, 1, -1},  // the answer does not fit
        {kMin, -1, 1, -1},
        {kMin, 1, 1, kMin},        // ... but the extremes themselves do
        {kMax, kMax, kMax, kMax},  // the product is held in 64 bits
        {kMin, kMin, kMin, kMin},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kit::mulDiv(c.number, c.numerator, c.denominator), c.expected)
            << c.number << " * " << c.numerator << " / " << c.denominator;
    }
    static_assert(kit::mulDiv(96, 150, 100) == 144, "usable in constant expressions");
}

TEST(ValuesTest, AsciiCaseFoldsOnlyLatinLetters) {
    EXPECT_EQ(kit::toLowerAscii("MainWindow.XML @[`{"), "mainwindow.xml @[`{");
    EXPECT_EQ(kit::toLowerAscii("\xC3\x89T\xC3\x89"),
              "\xC3\x89t\xC3\x89");  // bytes above 0x7F stay
    EXPECT_TRUE(kit::equalsNoCase("Assets/Logo.SVG", "assets/logo.svg"));
    EXPECT_FALSE(kit::equalsNoCase("assets/logo.svg", "assets/logo.sv"));
    EXPECT_FALSE(kit::equalsNoCase("@", "`"));  // 0x40 and 0x60 differ by the case bit only
    EXPECT_FALSE(kit::equalsNoCase("\xC3\xA9", "\xC3\x89"));
    EXPECT_TRUE(portable::startsWithIgnoringAsciiCase("HTTPS://x", "https:"));
    EXPECT_FALSE(portable::startsWithIgnoringAsciiCase("http", "https"));
}

}  // namespace
