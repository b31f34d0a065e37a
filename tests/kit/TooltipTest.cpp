// Tooltips the kit draws for its hosts (kit/Tooltip.h), on the backend of the build: the
// window's font, Chinese glyphs (not the boxes of a font without them), long paths broken
// into lines of the tooltip's width, the window's scale.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "KitTestSupport.h"
#include "hosts/HeadlessHost.h"
#include "kit/Tooltip.h"

namespace {

struct TooltipWindow {
    kittest::TestSkin skin{
        {{"Layout.xml", kittest::layout("<VerticalLayout/>", "size=\"200,100\"",
                                        "<Font id='0' name='Microsoft Yahei' size='12' "
                                        "default='true'/>")}}};
    kittest::RecordingWindow window{*skin.skin};
    hosts::HeadlessHost host;

    explicit TooltipWindow(int dpi = 96) {
        host.setDisplayDpi(dpi);
        EXPECT_TRUE(host.open(window));
        window.setDpi(dpi);
    }
};

// The frame's pixels, row by row.
std::vector<std::uint32_t> pixelsOf(const kit::Frame& f) {
    std::vector<std::uint32_t> out;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            out.push_back(f.pixel(x, y));
    return out;
}

int textPixels(const kit::Frame& f) {
    int n = 0;
    for (std::uint32_t p : pixelsOf(f))
        n += (p & 0xFFFFFF) != (kit::TooltipLook::kBackground & 0xFFFFFF) &&
                     (p & 0xFFFFFF) != (kit::TooltipLook::kBorder & 0xFFFFFF)
                 ? 1
                 : 0;
    return n;
}

TEST(TooltipTest, ChineseTextIsDrawnInGlyphsOfItsOwn) {
    TooltipWindow w;
    // Two characters of one width: drawn as boxes of a font without them they would be
    // the same picture.
    std::unique_ptr<kit::FrameBuffer> close = kit::renderTooltip(w.window, "关");
    std::unique_ptr<kit::FrameBuffer> shut = kit::renderTooltip(w.window, "闭");
    ASSERT_NE(close, nullptr);
    ASSERT_NE(shut, nullptr);
    const kit::Frame& a = close->frame();
    const kit::Frame& b = shut->frame();
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    EXPECT_GT(textPixels(a), 10);
    EXPECT_NE(pixelsOf(a), pixelsOf(b));
    // Opaque, with the border all round.
    EXPECT_EQ(a.pixel(0, 0), kit::TooltipLook::kBorder);
    EXPECT_EQ(a.pixel(a.width - 1, a.height - 1), kit::TooltipLook::kBorder);
    EXPECT_EQ(a.pixel(1, 1), kit::TooltipLook::kBackground);

    EXPECT_EQ(kit::renderTooltip(w.window, ""), nullptr);
}

TEST(TooltipTest, LongPathsBreakIntoLinesOfTheTooltipsWidth) {
    const std::string kPath =
        "D:\\QUILLA Games\\SteamLibrary\\steamapps\\common\\苍澜之冠2 国际服\\游戏本体\\"
        "Vesk2\\Binaries\\Win64\\ゲーム\\게임\\\U0001F3AE\\VESK2";
    for (int dpi : {96, 192}) {
        SCOPED_TRACE(dpi);
        TooltipWindow w(dpi);
        const int scale = dpi * 100 / 96;
        auto px = [&](int layoutPixels) { return layoutPixels * scale / 100; };
        std::unique_ptr<kit::FrameBuffer> line = kit::renderTooltip(w.window, "游戏本体");
        std::unique_ptr<kit::FrameBuffer> path = kit::renderTooltip(w.window, kPath);
        ASSERT_NE(line, nullptr);
        ASSERT_NE(path, nullptr);
        const kit::Frame& one = line->frame();
        const kit::Frame& many = path->frame();
        // No wider than the widest line and its padding, and over several lines.
        EXPECT_LE(many.width,
                  px(kit::TooltipLook::kMaxTextWidth + 2 * kit::TooltipLook::kPaddingX));
        EXPECT_GT(many.width, px(kit::TooltipLook::kMaxTextWidth) * 3 / 4);
        // Lines of Chinese and Latin text differ a little in height: more than one and a
        // half of them is more than one line.
        EXPECT_GT(many.height - px(2 * kit::TooltipLook::kPaddingY),
                  (one.height - px(2 * kit::TooltipLook::kPaddingY)) * 3 / 2);
        // The last line is drawn: text in the bottom third.
        int bottomText = 0;
        for (int y = many.height * 2 / 3; y < many.height - px(kit::TooltipLook::kPaddingY); ++y)
            for (int x = 0; x < many.width; ++x)
                bottomText += many.pixel(x, y) != kit::TooltipLook::kBackground &&
                              many.pixel(x, y) != kit::TooltipLook::kBorder;
        EXPECT_GT(bottomText, 10);
    }
}

}  // namespace
