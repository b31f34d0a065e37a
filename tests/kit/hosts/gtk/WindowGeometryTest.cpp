// The GTK host's arithmetic without a display: the effective DPI, the outline that
// shapes the window without a compositor, and the tooltip's place on the screen.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "hosts/WindowGeometry.h"
#include "kit/Window.h"

namespace {

TEST(EffectiveDpi, ResolutionTimesScaleFactorClampedToTheKitsRange) {
    struct Case {
        double resolution;
        int factor;
        int dpi;
    };
    const Case cases[] = {
        {96, 1, 96},
        {-1, 1, 96},  // GTK without a resolution
        {-1, 2, 192},
        {144, 1, 144},        // Xft.dpi 144
        {96 * 1.5, 2, 288},   // GDK_DPI_SCALE=1.5 on a doubled monitor
        {192 * 0.5, 2, 192},  // Xft.dpi 192 undone by GDK_DPI_SCALE=0.5 under GDK_SCALE=2
        {120.4, 1, 120},
        {120.5, 1, 121},
        {96, 0, 96},  // a factor below 1 counts as 1
        {2000, 1, kit::Window::kMaxDpi},
        {1440, 2, kit::Window::kMaxDpi},
        {0.2, 1, kit::Window::kMinDpi},
        {std::numeric_limits<double>::infinity(), 1, kit::Window::kMaxDpi},
        {std::numeric_limits<double>::quiet_NaN(), 1, 96},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hosts::effectiveDpi(c.resolution, c.factor), c.dpi)
            << c.resolution << " x " << c.factor;
    }
}

// A frame of `rows` written as text: '#' opaque, '+' alpha 128, '-' alpha 127, '.' clear.
struct TextFrame {
    std::vector<std::uint8_t> pixels;
    kit::Frame frame;

    TextFrame(const std::vector<std::string>& rows, bool bottomUp = false) {
        const int width = static_cast<int>(rows.front().size());
        const int height = static_cast<int>(rows.size());
        pixels.resize(static_cast<std::size_t>(width * height * 4));
        for (int y = 0; y < height; ++y) {
            const int row = bottomUp ? height - 1 - y : y;
            for (int x = 0; x < width; ++x) {
                const char c = rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
                const std::uint8_t a = c == '#' ? 255 : c == '+' ? 128 : c == '-' ? 127 : 0;
                std::uint8_t* p = &pixels[static_cast<std::size_t>((row * width + x) * 4)];
                p[0] = p[1] = p[2] = a;  // premultiplied grey
                p[3] = a;
            }
        }
        frame = {pixels.data(), width, height, width * 4, bottomUp};
    }
};

TEST(OpaqueOutline, BandsFollowTheRoundedCornersAndKeepInnerHoles) {
    const std::vector<std::string> rows = {
        "..####..",  //
        ".+####-.",  //
        "########",  //
        "###..###",  // an inner hole is not cut
        "########",  //
        "..####..",  //
    };
    const std::vector<kit::Rect> expected = {
        {2, 0, 6, 1},
        {1, 1, 6, 2},  // alpha 128 counts, 127 does not
        {0, 2, 8, 5},
        {2, 5, 6, 6},
    };
    EXPECT_EQ(hosts::opaqueOutline(TextFrame(rows).frame, 1), expected);
    EXPECT_EQ(hosts::opaqueOutline(TextFrame(rows, true).frame, 1), expected);
}

TEST(OpaqueOutline, ScaleFactorGivesLogicalPixelsAndClearRowsAreLeftOut) {
    // Two device pixels per logical pixel; each band is sampled on its second device row.
    const std::vector<std::string> rows = {
        "........",  //
        "........",  // clear: no band
        "...#####",  //
        "..######",  //
        "########",  //
        "########",  //
        ".....###",  // the odd last row is its own sample
    };
    const std::vector<kit::Rect> expected = {{1, 1, 4, 2}, {0, 2, 4, 3}, {2, 3, 4, 4}};
    EXPECT_EQ(hosts::opaqueOutline(TextFrame(rows).frame, 2), expected);
}

TEST(OpaqueOutline, NoPixelsNoOutline) {
    EXPECT_TRUE(hosts::opaqueOutline(kit::Frame{}, 1).empty());
    EXPECT_TRUE(hosts::opaqueOutline(TextFrame({"....", "...."}).frame, 1).empty());
}

TEST(TooltipPosition, BelowTheControlAtThePointerAndAlwaysOnScreen) {
    // A work area of 1280 x 770 below a 30-pixel panel; tooltips of 120 x 30.
    const kit::Rect work{0, 30, 1280, 800};
    const kit::Size tip{120, 30};
    struct Case {
        const char* where;
        kit::Rect control;
        kit::Point pointer;
        kit::Point expected;
    };
    const Case cases[] = {
        {"middle", {500, 400, 600, 440}, {520, 410}, {520, 444}},
        {"near the right edge: moved left", {1200, 400, 1270, 440}, {1250, 410}, {1160, 444}},
        {"near the bottom: flipped above", {500, 750, 600, 790}, {520, 760}, {520, 716}},
        {"bottom-right corner", {1200, 760, 1280, 800}, {1279, 799}, {1160, 726}},
        {"near the top (under the panel)", {500, 30, 600, 50}, {520, 35}, {520, 54}},
        {"pointer left of the work area: moved right", {-50, 400, 20, 440}, {-10, 410}, {0, 444}},
        {"control taller than the room above and below",
         {500, 40, 600, 790},
         {520, 400},
         {520, 770}},
        {"pointer past the right edge", {1200, 400, 1400, 440}, {1350, 410}, {1160, 444}},
    };
    for (const Case& c : cases) {
        const kit::Point at = hosts::tooltipPosition(c.control, c.pointer, tip, work);
        EXPECT_EQ(at, c.expected) << c.where;
        const kit::Rect shown{at.x, at.y, at.x + tip.width, at.y + tip.height};
        EXPECT_TRUE(work.containsRect(shown)) << c.where;
    }
    // A tooltip larger than the work area keeps its top-left corner on screen.
    const kit::Point huge =
        hosts::tooltipPosition({500, 400, 600, 440}, {520, 410}, {2000, 1000}, work);
    EXPECT_EQ(huge, (kit::Point{0, 30}));
}

}  // namespace
