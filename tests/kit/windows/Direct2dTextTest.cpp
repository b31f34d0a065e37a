// Text set by the Direct2D backend with DirectWrite: faces found through the family
// list or the CJK fallback, ellipses, wrapping, alignment and measuring.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "kit/Canvas.h"
#include "kit/Graphics.h"

namespace {

// The skin's face comes first; the rest is the font table's list.
const std::string kSkinFamilies = "Microsoft Yahei,WenQuanYi Micro Hei,Noto Sans CJK SC,sans-serif";
const std::string kChinese = "\xe4\xb8\xad\xe6\x96\x87\xe6\xb5\x8b\xe8\xaf\x95";  // four Han
const std::string kLong = "alpha beta gamma delta epsilon zeta eta theta";

kit::TextBlock blockOf(const std::string& text, const std::string& families = kSkinFamilies,
                       int pixels = 16) {
    kit::TextBlock b;
    b.spans.push_back({text, {}, {}, false});
    b.font.families = families;
    b.font.pixels = pixels;
    b.color = 0xFF000000;
    b.valign = kit::TextVAlign::Top;
    return b;
}

// Where the ink of the drawn text lies, and how much there is.
struct Ink {
    int count = 0;
    kit::Rect bounds{1 << 20, 1 << 20, -1, -1};
    std::vector<std::uint32_t> pixels;
};

Ink draw(const kit::TextBlock& text, const kit::Rect& box, kit::Size frame = {240, 120}) {
    Ink ink;
    std::unique_ptr<kit::FrameBuffer> buffer = kit::graphics().createFrame(frame);
    if (!buffer) {
        return ink;
    }
    buffer->canvas()->drawText(text, box);
    const kit::Frame& f = buffer->frame();
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            std::uint32_t p = f.pixel(x, y);
            ink.pixels.push_back(p);
            if ((p >> 24) > 64) {
                ++ink.count;
                ink.bounds = {std::min(ink.bounds.left, x), std::min(ink.bounds.top, y),
                              std::max(ink.bounds.right, x + 1),
                              std::max(ink.bounds.bottom, y + 1)};
            }
        }
    }
    return ink;
}

TEST(Direct2dTextTest, ChineseTextInksThroughEveryFamilyList) {
    // Lists whose faces are all missing under Wine still reach an installed CJK face.
    for (const std::string& families : {kSkinFamilies, std::string("Microsoft Yahei"),
                                        std::string("No Such Face,sans-serif"), std::string("")}) {
        Ink ink = draw(blockOf(kChinese, families), {0, 0, 240, 40});
        EXPECT_GT(ink.count, 60) << families;
        EXPECT_GT(ink.bounds.width(), 40) << families;
        EXPECT_LE(ink.bounds.bottom, 40) << families;  // clipped to its box
    }
}

TEST(Direct2dTextTest, MeasureGrowsWithTextSizeAndWeight) {
    kit::Size a = kit::graphics().measureText(blockOf("a"));
    kit::Size ab = kit::graphics().measureText(blockOf("ab"));
    kit::Size abc = kit::graphics().measureText(blockOf("abc"));
    EXPECT_GT(a.width, 0);
    EXPECT_LT(a.width, ab.width);
    EXPECT_LT(ab.width, abc.width);
    EXPECT_EQ(a.height, abc.height);
    EXPECT_GT(kit::graphics().measureText(blockOf(kChinese)).width, abc.width);
    EXPECT_GT(kit::graphics().measureText(blockOf("abc", kSkinFamilies, 32)).height, abc.height);
    kit::TextBlock bold = blockOf("abcdefgh");
    bold.font.bold = true;
    EXPECT_GE(kit::graphics().measureText(bold).width,
              kit::graphics().measureText(blockOf("abcdefgh")).width);
    // The height of a line is there even without text.
    EXPECT_GT(kit::graphics().measureText(blockOf("")).height, 0);
}

TEST(Direct2dTextTest, EllipsisShortensOnlyTextThatDoesNotFit) {
    kit::TextBlock plain = blockOf(kLong);
    kit::TextBlock ellipsis = plain;
    ellipsis.endEllipsis = true;
    const kit::Rect narrow{0, 0, 80, 30};
    Ink clipped = draw(plain, narrow);
    Ink shortened = draw(ellipsis, narrow);
    EXPECT_GT(shortened.count, 0);
    EXPECT_LE(shortened.bounds.right, narrow.right);
    EXPECT_NE(shortened.pixels, clipped.pixels);

    // Text that fits is drawn as it is.
    plain = blockOf("alpha beta");
    ellipsis = plain;
    ellipsis.endEllipsis = true;
    const kit::Rect wide{0, 0, 240, 30};
    EXPECT_EQ(draw(ellipsis, wide).pixels, draw(plain, wide).pixels);
}

TEST(Direct2dTextTest, WrappingMakesMoreLinesAndEllipsisKeepsThoseThatFit) {
    int line = kit::graphics().measureText(blockOf(kLong)).height;
    ASSERT_GT(line, 0);
    kit::TextBlock wrapped = blockOf(kLong);
    wrapped.wordBreak = true;
    Ink one = draw(blockOf(kLong), {0, 0, 90, 120});
    Ink many = draw(wrapped, {0, 0, 90, 120});
    EXPECT_LE(one.bounds.height(), line);
    EXPECT_GT(many.bounds.height(), 2 * line);
    EXPECT_LE(many.bounds.right, 90);

    // A box two lines high: two lines, the second ending in an ellipsis.
    wrapped.endEllipsis = true;
    Ink two = draw(wrapped, {0, 0, 90, 2 * line + 2});
    EXPECT_GT(two.bounds.height(), line);
    EXPECT_LE(two.bounds.bottom, 2 * line + 2);
}

TEST(Direct2dTextTest, AlignmentPlacesTheLineInItsBox) {
    int lefts[3] = {};
    const kit::TextAlign kAligns[] = {kit::TextAlign::Left, kit::TextAlign::Center,
                                      kit::TextAlign::Right};
    for (int i = 0; i < 3; ++i) {
        for (bool limited : {false, true}) {
            kit::TextBlock b = blockOf("abc");
            b.align = kAligns[i];
            b.endEllipsis = limited;
            Ink ink = draw(b, {20, 0, 220, 40});
            EXPECT_GE(ink.bounds.left, 20);
            EXPECT_LE(ink.bounds.right, 220);
            if (limited) {
                EXPECT_NEAR(ink.bounds.left, lefts[i], 1) << i;  // both ways agree
            } else {
                lefts[i] = ink.bounds.left;
            }
        }
    }
    EXPECT_LT(lefts[0], lefts[1]);
    EXPECT_LT(lefts[1], lefts[2]);
}

TEST(Direct2dTextTest, SpansColourAndUnderlineTheirOwnRuns) {
    kit::TextBlock b = blockOf("");
    b.spans = {{"ab", 0xFFFF0000, {}, false}, {"cd", {}, {}, true}};
    Ink ink = draw(b, {0, 0, 200, 40});
    bool red = false;
    for (std::uint32_t p : ink.pixels) {
        red = red || (((p >> 16) & 0xFF) > 128 && (p & 0xFF) < 32 && (p >> 24) > 128);
    }
    EXPECT_TRUE(red);
    // The underline reaches below the letters of the plain run.
    Ink plain = draw(blockOf("abcd"), {0, 0, 200, 40});
    EXPECT_GT(ink.bounds.bottom, plain.bounds.bottom);
}

}  // namespace
