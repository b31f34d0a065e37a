// CornerMask on synthetic frames: which pixels it changes, how, and where.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ui/CornerMask.h"
#include "ui/WindowLook.h"

namespace ui {
namespace {

// An opaque frame whose every pixel is B, G, R, A = 200, 100, 50, 255 (premultiplied).
struct TestFrame {
    int width;
    int height;
    std::vector<std::uint8_t> bytes;

    // Every pixel gets the same value, so any alpha other than 255 afterwards was written by the
    // mask.
    TestFrame(int w, int h) : width(w), height(h), bytes(static_cast<std::size_t>(w * h * 4)) {
        for (std::size_t i = 0; i < bytes.size(); i += 4) {
            bytes[i] = 200;
            bytes[i + 1] = 100;
            bytes[i + 2] = 50;
            bytes[i + 3] = 255;
        }
    }
    // An empty clip stands for the whole frame; the stride is width * 4, so rows are packed with
    // no padding.
    CornerMask::FrameBits bits(int radius, kit::Rect clip = {}, bool bottomUp = false) {
        if (clip.empty())
            clip = {0, 0, width, height};
        return {bytes.data(), width, height, width * 4, bottomUp, clip, radius};
    }
    // Alpha of the pixel at memory row `row`.
    std::uint8_t alphaInMemory(int x, int row) const {
        // The row is counted in memory order, not screen order; in a bottom-up frame the top
        // screen row is stored last.
        return bytes[static_cast<std::size_t>((row * width + x) * 4 + 3)];
    }
    // Counts only pixels whose alpha left 255; colour channels are not looked at.
    int changed() const {
        int n = 0;
        for (std::size_t i = 3; i < bytes.size(); i += 4)
            n += bytes[i] != 255 ? 1 : 0;
        return n;
    }
};

// No table exists until the first apply, which builds a radius * radius coverage table: radius 12
// gives 144 entries, from 0 at the outer corner to 255 at the inner one. A later apply with
// another radius rebuilds it.
TEST(CornerMask, StartsEmptyAndBuildsOncePerRadius) {
    CornerMask mask;
    EXPECT_EQ(mask.radius(), 0);
    EXPECT_TRUE(mask.coverage().empty());
    TestFrame f(100, 80);
    mask.apply(f.bits(12));
    EXPECT_EQ(mask.radius(), 12);
    EXPECT_EQ(mask.coverage().size(), 144U);
    EXPECT_EQ(mask.coverage()[0], 0);
    EXPECT_EQ(mask.coverage()[143], 255);  // the inner corner pixel
    // Symmetric about the diagonal, growing towards the inner corner.
    for (int i = 0; i < 12; ++i) {
        for (int j = 0; j < 12; ++j) {
            EXPECT_EQ(mask.coverage()[i * 12 + j], mask.coverage()[j * 12 + i]);
            if (j > 0) {
                // Along each row the coverage never falls while moving towards the inner corner.
                EXPECT_GE(mask.coverage()[i * 12 + j], mask.coverage()[i * 12 + j - 1]);
            }
        }
    }
    mask.apply(f.bits(18));
    EXPECT_EQ(mask.radius(), 18);
}

// Each corner pixel below full coverage has every channel scaled as (v * c + 127) / 255 and its
// alpha set to c; for example c = 128 turns blue 200 into 25727 / 255 = 100.
TEST(CornerMask, ScalesColoursByCoverageAndSetsAlpha) {
    CornerMask mask;
    mask.build(12);
    TestFrame f(64, 64);
    mask.apply(f.bits(12));
    for (int i = 0; i < 12; ++i) {
        for (int j = 0; j < 12; ++j) {
            unsigned c = mask.coverage()[static_cast<std::size_t>(i * 12 + j)];
            const std::uint8_t* p = &f.bytes[static_cast<std::size_t>((i * 64 + j) * 4)];
            if (c == 255) {
                EXPECT_EQ(p[3], 255);
                continue;
            }
            EXPECT_EQ(p[0], (200 * c + 127) / 255);
            EXPECT_EQ(p[1], (100 * c + 127) / 255);
            EXPECT_EQ(p[2], (50 * c + 127) / 255);
            EXPECT_EQ(p[3], c);
        }
    }
}

// The radius used is the wanted one clamped to half the smaller side: 20 x 100 gives 10, 100 x 9
// gives 4, and a 1-pixel side, a zero height or a wanted 0 give 0, which leaves the frame as it
// was.
TEST(CornerMask, RadiusIsClampedToHalfTheSmallerSide) {
    struct Case {
        int width, height, wanted, radius;  // radius 0: frame untouched
    };
    const Case kCases[] = {
        {960, 640, 12, 12}, {20, 100, 12, 10}, {100, 9, 12, 4},
        {1, 50, 12, 0},     {50, 0, 12, 0},    {100, 100, 0, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        TestFrame f(c.width, c.height);
        CornerMask mask;
        mask.apply(f.bits(c.wanted));
        EXPECT_EQ(mask.radius(), c.radius);
        if (c.radius == 0) {
            EXPECT_EQ(f.changed(), 0);
        } else {
            // With a radius the outermost top-left and bottom-right pixels end fully transparent.
            EXPECT_EQ(f.alphaInMemory(0, 0), 0);
            EXPECT_EQ(f.alphaInMemory(c.width - 1, c.height - 1), 0);
        }
    }
}

// The middle clip holds no corner pixel; the clip {0, 0, 5, 5} covers 25 pixels, so at most 25
// change, and column 5 lies outside it because the right edge is exclusive.
TEST(CornerMask, OnlyPixelsInsideTheClipChange) {
    TestFrame f(200, 100);
    CornerMask mask;
    mask.apply(f.bits(12, {50, 30, 150, 70}));  // the middle: no corner pixel inside
    EXPECT_EQ(f.changed(), 0);
    mask.apply(f.bits(12, {0, 0, 5, 5}));  // a corner, partly
    EXPECT_EQ(f.alphaInMemory(0, 0), 0);
    EXPECT_EQ(f.alphaInMemory(5, 0), 255);    // outside the clip
    EXPECT_EQ(f.alphaInMemory(199, 0), 255);  // other corners untouched
    int inClip = f.changed();
    EXPECT_GT(inClip, 0);
    EXPECT_LE(inClip, 25);
}

// The same screen clip over the top 12 rows of both frames; the masks must match once memory rows
// are mirrored, row y of the top-down frame against row 29 - y of the bottom-up one.
TEST(CornerMask, BottomUpFramesAreMaskedAtTheSameScreenCorners) {
    TestFrame down(40, 30);
    TestFrame up(40, 30);
    CornerMask a;
    CornerMask b;
    // Only the top screen rows: in a bottom-up frame they are the last rows in memory.
    a.apply(down.bits(12, {0, 0, 40, 12}));
    b.apply(up.bits(12, {0, 0, 40, 12}, true));
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            ASSERT_EQ(down.alphaInMemory(x, y), up.alphaInMemory(x, 29 - y)) << x << "," << y;
        }
    }
    EXPECT_EQ(up.alphaInMemory(0, 29), 0);
    EXPECT_EQ(up.alphaInMemory(0, 0), 255);
}

TEST(WindowMetrics, SizesAndRadiiForDpi) {
    struct Case {
        int dpi, width, height, scale, radius;
    };
    const Case kCases[] = {
        {96, 960, 640, 100, 12},
        {120, 1200, 800, 125, 15},
        {144, 1440, 960, 150, 18},
        {192, 1920, 1280, 200, 24},
        // The layout's size at the whole percent: 104 % at 100 DPI, not 960 * 100 / 96.
        {100, 998, 666, 104, 12},
        {1, 10, 6, 1, 0},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(windowSizeForDpi(c.dpi), (kit::Size{c.width, c.height})) << c.dpi;
        EXPECT_EQ(cornerRadiusForScale(c.scale), c.radius) << c.scale;
    }
    EXPECT_EQ(mulDiv(12, 175, 100), 21);  // 21.0
    EXPECT_EQ(mulDiv(12, 113, 100), 14);  // 13.56 rounds up
    EXPECT_EQ(mulDiv(-7, 1, 2), -4);      // half away from zero
    // A zero divisor gives -1 rather than a quotient.
    EXPECT_EQ(mulDiv(5, 5, 0), -1);
}

// Seven images, largest first, each a PNG whose width is checked against its size.
TEST(WindowMetrics, TheApplicationIconHasSevenPngSizes) {
    std::vector<kit::IconImage> icon = applicationIcon();
    ASSERT_EQ(icon.size(), 7U);
    const int kSizes[] = {256, 128, 64, 48, 32, 24, 16};
    for (std::size_t i = 0; i < icon.size(); ++i) {
        EXPECT_EQ(icon[i].size, kSizes[i]);
        ASSERT_GT(icon[i].png.size(), 24U);
        EXPECT_EQ(icon[i].png[1], 'P');  // "\x89PNG"
        // The IHDR width, big-endian at byte 16.
        int width = (icon[i].png[18] << 8) | icon[i].png[19];
        EXPECT_EQ(width, kSizes[i]);
    }
}

}  // namespace
}  // namespace ui
