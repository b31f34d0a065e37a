#include <gtest/gtest.h>

#include "kit/ImageDescription.h"

namespace {

using kit::Rect;

TEST(ImageDescriptionTest, DestinationsFollowSizeAlignAndPadding) {
    struct Case {
        const char* text;
        Rect control;
        int scale;
        Rect destination;
        Rect visible;
    };
    const Rect box{100, 50, 128, 74};  // 28 x 24
    const Case cases[] = {
        // No size: stretched over the control.
        {"file='assets/background.png'", box, 100, box, box},
        {"assets/logo.svg", box, 150, box, box},
        // Size, centred both ways.
        {"file='assets/status.svg' size='16,16' align='center|vcenter'",
         box,
         100,
         {106, 54, 122, 70},
         {106, 54, 122, 70}},
        // Right|top with padding: right by left-right, down by top-bottom.
        {"file='assets/refresh.svg' size='16,16' align='right|top' padding='0,6,0,0'",
         {0, 0, 100, 28},
         100,
         {84, 6, 100, 22},
         {84, 6, 100, 22}},
        {"file='assets/share.svg' size='12,12' align='right|top' padding='0,10,172,0'",
         {0, 0, 300, 32},
         100,
         {116, 10, 128, 22},
         {116, 10, 128, 22}},
        // Default alignment left|top; cut at the right and bottom edges only.
        {"file='a.png' size='40,40' padding='-5,-5,0,0'",
         box,
         100,
         {95, 45, 135, 85},
         {95, 45, 128, 74}},
        // Scaled with the kit scale.
        {"file='assets/status.svg' size='16,16' align='center|vcenter'",
         {0, 0, 42, 36},
         150,
         {9, 6, 33, 30},
         {9, 6, 33, 30}},
        {"file='d.png' size='16,20' align='left|vcenter'",
         {0, 0, 200, 20},
         100,
         {0, 0, 16, 20},
         {0, 0, 16, 20}},
    };
    for (const Case& c : cases) {
        auto d = kit::ImageDescription::parse(c.text);
        ASSERT_TRUE(d) << c.text;
        EXPECT_EQ(d->destination(c.control, c.scale), c.destination) << c.text;
        EXPECT_EQ(d->visiblePart(c.control, c.scale), c.visible) << c.text;
    }
}

TEST(ImageDescriptionTest, MalformedDescriptions) {
    EXPECT_FALSE(kit::ImageDescription::parse(""));
    EXPECT_FALSE(kit::ImageDescription::parse("size='16,16'"));  // no file
    auto d = kit::ImageDescription::parse("file='x.svg' size='sixteen' align='diagonal'");
    ASSERT_TRUE(d);  // bad values of known keys are ignored
    EXPECT_FALSE(d->size);
    EXPECT_TRUE(d->isVector());
    EXPECT_FALSE(kit::ImageDescription::parse("file='a.PNG'")->isVector());
    EXPECT_TRUE(kit::ImageDescription::parse("file='A.SVG'")->isVector());
}

}  // namespace
