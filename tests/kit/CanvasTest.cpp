// The canvas of the kit's drawing backend, on small frames: the parts of the interface
// the kit's own controls do not all exercise.

#include <gtest/gtest.h>

#include <memory>

#include "KitTestSupport.h"
#include "kit/Canvas.h"
#include "kit/Graphics.h"

namespace {

struct Drawn {
    std::unique_ptr<kit::FrameBuffer> buffer;
    std::unique_ptr<kit::Canvas> canvas;

    Drawn(int w, int h) : buffer(kit::graphics().createFrame({w, h})) {
        if (buffer) {
            canvas = buffer->canvas();
        }
    }
    // Ends painting and answers the frame.
    const kit::Frame& done() {
        canvas.reset();
        return buffer->frame();
    }
};

TEST(CanvasTest, RoundedRectangleCornersAreEachTheirOwn) {
    Drawn d(40, 40);
    ASSERT_TRUE(d.canvas);
    kit::Path path;
    kit::CornerRadii radii;
    radii.topRight = {10, 10};
    radii.bottomLeft = {30, 5};  // clamped to half the width: 20 by 5
    path.addRoundedRect({0, 0, 40, 40}, radii);
    d.canvas->fill(path, 0xFF00FF00);
    const kit::Frame& f = d.done();
    EXPECT_EQ(f.pixel(0, 0), 0xFF00FF00u);    // square corner
    EXPECT_EQ(f.pixel(39, 39), 0xFF00FF00u);  // square corner
    EXPECT_EQ(f.pixel(39, 0), 0u);            // round corner
    EXPECT_EQ(f.pixel(1, 39), 0u);            // the wide, flat corner
    EXPECT_EQ(f.pixel(25, 39), 0xFF00FF00u);  // past its 20 pixels
    EXPECT_EQ(f.pixel(1, 33), 0xFF00FF00u);   // above its 5 pixels
}

TEST(CanvasTest, LinearGradientRunsBetweenItsStopsAndPadsBeyond) {
    Drawn d(100, 4);
    ASSERT_TRUE(d.canvas);
    kit::Path path;
    path.addRect(0, 0, 100, 4);
    d.canvas->fill(path, kit::Paint::linear({20, 0}, {80, 0}, {{0, 0xFFFF0000}, {1, 0xFF0000FF}}));
    const kit::Frame& f = d.done();
    EXPECT_EQ(f.pixel(5, 1), 0xFFFF0000u);
    EXPECT_EQ(f.pixel(95, 1), 0xFF0000FFu);
    std::uint32_t middle = f.pixel(50, 1);
    EXPECT_NEAR(int((middle >> 16) & 0xFF), 128, 4);
    EXPECT_NEAR(int(middle & 0xFF), 128, 4);
}

TEST(CanvasTest, OpacityGroupBlendsTheGroupOnceAndSaveRestoreScopesClips) {
    Drawn d(30, 10);
    ASSERT_TRUE(d.canvas);
    d.canvas->fillRect({0, 0, 30, 10}, 0xFFFFFFFF);
    d.canvas->save();
    d.canvas->clipRect({0, 0, 20, 10});
    d.canvas->beginGroup();
    d.canvas->fillRect({0, 0, 15, 10}, 0xFF000000);
    d.canvas->fillRect({5, 0, 30, 10}, 0xFF000000);  // overlaps, and runs past the clip
    d.canvas->endGroup(128);
    d.canvas->restore();
    d.canvas->fillRect({25, 0, 30, 10}, 0xFFFF0000);  // the clip is gone again
    const kit::Frame& f = d.done();
    // Overlapping shapes inside the group do not darken each other.
    EXPECT_EQ(f.pixel(2, 5), f.pixel(10, 5));
    EXPECT_NEAR(int(f.pixel(10, 5) & 0xFF), 127, 1);
    EXPECT_EQ(f.pixel(22, 5), 0xFFFFFFFFu);
    EXPECT_EQ(f.pixel(27, 5), 0xFFFF0000u);
}

TEST(CanvasTest, ImageSourceRectangleIsStretchedOntoTheDestination) {
    // A 4 x 2 image: left half red, right half blue.
    Drawn source(4, 2);
    ASSERT_TRUE(source.canvas);
    source.canvas->fillRect({0, 0, 2, 2}, 0xFFFF0000);
    source.canvas->fillRect({2, 0, 4, 2}, 0xFF0000FF);
    std::optional<std::string> png = kit::graphics().encodePng(source.done());
    ASSERT_TRUE(png);
    std::unique_ptr<kit::Image> image = kit::graphics().decodePng(
        {reinterpret_cast<const std::uint8_t*>(png->data()), png->size()});
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (kit::Size{4, 2}));

    Drawn d(20, 20);
    ASSERT_TRUE(d.canvas);
    d.canvas->drawImage(*image, {2, 0, 2, 2}, {5, 5, 15, 15});
    const kit::Frame& f = d.done();
    EXPECT_EQ(f.pixel(10, 10), 0xFF0000FFu);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            // No red from beside the source rectangle, nothing outside the destination.
            EXPECT_EQ(f.pixel(x, y) & 0x00FF0000u, 0u) << x << "," << y;
            if (x < 5 || x >= 15 || y < 5 || y >= 15) {
                EXPECT_EQ(f.pixel(x, y), 0u) << x << "," << y;
            }
        }
    }
}

TEST(CanvasTest, BadImageBytesAndSizesGiveNothing) {
    const std::uint8_t junk[] = {0x89, 'P', 'N', 'G', 0, 1, 2};
    EXPECT_FALSE(kit::graphics().decodePng(junk));
    EXPECT_FALSE(kit::graphics().decodePng({}));
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>";
    std::span<const std::uint8_t> svgBytes{reinterpret_cast<const std::uint8_t*>(svg.data()),
                                           svg.size()};
    EXPECT_FALSE(kit::graphics().renderSvg(svgBytes, {0, 4}));
    EXPECT_FALSE(kit::graphics().renderSvg(junk, {4, 4}));
    EXPECT_TRUE(kit::graphics().renderSvg(svgBytes, {4, 4}));
    EXPECT_FALSE(kit::graphics().createFrame({-1, 10}));
    EXPECT_FALSE(kit::graphics().encodePng(kit::Frame{}));
}

}  // namespace
