// Pixel access on the backend's canvas and the paint memo built on it: a replayed step
// must leave exactly the pixels that painting it would.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "kit/Canvas.h"
#include "kit/Graphics.h"
#include "kit/PaintMemo.h"

namespace {

constexpr kit::Color kRed = 0xFFFF0000;
constexpr kit::Color kBlue = 0xFF0000FF;
constexpr kit::Color kWhite = 0xFFFFFFFF;

std::unique_ptr<kit::FrameBuffer> frameOf(int w, int h) {
    return kit::graphics().createFrame({w, h});
}

std::vector<std::uint32_t> pixelsOf(const kit::Frame& f) {
    std::vector<std::uint32_t> out;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            out.push_back(f.pixel(x, y));
    return out;
}

TEST(CanvasPixels, ReadReplaceAndWriteFollowTheClipAndTheCurrentLayer) {
    auto buffer = frameOf(20, 10);
    ASSERT_TRUE(buffer);
    {
        std::unique_ptr<kit::Canvas> canvas = buffer->canvas();
        canvas->fillRect({0, 0, 10, 10}, kRed);
        canvas->fillRect({10, 0, 20, 10}, kBlue);
        EXPECT_EQ(canvas->clipBounds(), (kit::Rect{0, 0, 20, 10}));

        kit::PixelBlock block;
        ASSERT_TRUE(canvas->readPixels({8, 4, 12, 6}, block));
        EXPECT_EQ(block.rect, (kit::Rect{8, 4, 12, 6}));
        const std::vector<std::uint32_t> expected{kRed, kRed, kBlue, kBlue,
                                                  kRed, kRed, kBlue, kBlue};
        EXPECT_EQ(block.pixels, expected);
        kit::PixelBlock unused;
        EXPECT_FALSE(canvas->readPixels({15, 0, 25, 5}, unused));  // past the frame
        EXPECT_FALSE(canvas->readPixels({5, 5, 5, 8}, unused));    // no area

        // Replacing happens only over the expected pixels, and never in part: a later
        // row that differs puts the rows already replaced back.
        kit::PixelBlock green = block;
        green.pixels.assign(green.pixels.size(), 0xFF00FF00);
        canvas->fillRect({11, 5, 12, 6}, kWhite);
        EXPECT_FALSE(canvas->replacePixels(block, green, {4, 4, 12, 6}));  // beyond the block
        EXPECT_FALSE(canvas->replacePixels(block, green, {8, 4, 12, 6}));
        kit::PixelBlock now;
        ASSERT_TRUE(canvas->readPixels({8, 4, 12, 6}, now));
        std::vector<std::uint32_t> untouched = expected;
        untouched[7] = kWhite;
        EXPECT_EQ(now.pixels, untouched);
        EXPECT_TRUE(canvas->replacePixels(block, green, {9, 4, 11, 5}));

        // Writing copies the part asked for, at the block's place, whatever the clip.
        canvas->save();
        canvas->clipRect({0, 0, 1, 1});
        EXPECT_EQ(canvas->clipBounds(), (kit::Rect{0, 0, 1, 1}));
        EXPECT_TRUE(canvas->writePixels(block, {9, 5, 12, 6}));
        canvas->restore();

        canvas->save();
        kit::Path round;
        round.addRoundedRect({2, 2, 10, 6}, kit::CornerRadii::uniform(3, 3));
        canvas->clipPath(round);
        EXPECT_FALSE(canvas->clipBounds());
        canvas->restore();

        // Inside a group the pixels are the group's own, at window coordinates.
        canvas->save();
        canvas->clipRect({4, 2, 16, 8});
        canvas->beginGroup();
        canvas->fillRect({6, 3, 8, 5}, kWhite);
        kit::PixelBlock group;
        ASSERT_TRUE(canvas->readPixels({5, 3, 9, 4}, group));
        EXPECT_EQ(group.pixels, (std::vector<std::uint32_t>{0, kWhite, kWhite, 0}));
        canvas->endGroup(255);
        canvas->restore();
    }
    const kit::Frame& f = buffer->frame();
    EXPECT_EQ(f.pixel(11, 5), kBlue);  // written back over the white
    EXPECT_EQ(f.pixel(9, 5), kRed);
    EXPECT_EQ(f.pixel(9, 4), 0xFF00FF00u);  // replaced
    EXPECT_EQ(f.pixel(8, 4), kRed);
    EXPECT_EQ(f.pixel(6, 3), kWhite);  // the group was laid over the frame
}

// Paints a striped background, then (under an optional clip) a translucent smooth disc
// that depends on it, either directly or through `memo`.
struct MemoRun {
    kit::Color stripe = kRed;
    enum class Clip { None, Inner, Path } clip = Clip::None;
    std::int64_t key = 1;
};

std::vector<std::uint32_t> paint(const MemoRun& run, kit::PaintMemo* memo, int& steps,
                                 bool& replayed) {
    auto buffer = frameOf(40, 40);
    if (!buffer) {
        return {};
    }
    {
        std::unique_ptr<kit::Canvas> canvas = buffer->canvas();
        for (int x = 0; x < 40; x += 8) {
            canvas->fillRect({x, 0, x + 4, 40}, run.stripe);
            canvas->fillRect({x + 4, 0, x + 8, 40}, 0x80306090);
        }
        if (run.clip == MemoRun::Clip::Inner) {
            canvas->clipRect({12, 15, 25, 31});
        } else if (run.clip == MemoRun::Clip::Path) {
            kit::Path round;
            round.addRoundedRect({5, 5, 30, 30}, kit::CornerRadii::uniform(8, 8));
            canvas->clipPath(round);
        }
        auto step = [&] {
            ++steps;
            kit::Path disc;
            disc.addRoundedRect({10.3, 10.6, 19.4, 19.1}, kit::CornerRadii::uniform(9.7, 9.5));
            canvas->fill(disc, 0x9040C020 + static_cast<kit::Color>(run.key));
        };
        if (memo != nullptr) {
            replayed = memo->run(*canvas, {10, 10, 30, 30}, {run.key}, step);
        } else {
            step();
        }
    }
    return pixelsOf(buffer->frame());
}

TEST(PaintMemoTest, ReplaysOnlyOverTheSamePixelsAndAlwaysMatchesAFreshPaint) {
    using Clip = MemoRun::Clip;
    struct Case {
        const char* what;
        MemoRun run;
        bool replayed;
    };
    // One memo through all rows, in order.
    const Case kCases[] = {
        {"first paint", {}, false},
        {"same again", {}, true},
        {"a part inside the kept box", {kRed, Clip::Inner, 1}, true},
        {"another key", {kRed, Clip::None, 2}, false},
        {"the new key again", {kRed, Clip::None, 2}, true},
        {"other pixels underneath", {kBlue, Clip::None, 2}, false},
        {"a clip that is not a rectangle", {kBlue, Clip::Path, 2}, false},
        {"kept through the odd clip", {kBlue, Clip::None, 2}, true},
    };
    kit::PaintMemo memo;
    int steps = 0;
    for (const Case& c : kCases) {
        int before = steps;
        bool replayed = false;
        std::vector<std::uint32_t> memoised = paint(c.run, &memo, steps, replayed);
        int unused = 0;
        bool direct = false;
        ASSERT_FALSE(memoised.empty());
        EXPECT_EQ(memoised, paint(c.run, nullptr, unused, direct)) << c.what;
        EXPECT_EQ(replayed, c.replayed) << c.what;
        EXPECT_EQ(steps - before, c.replayed ? 0 : 1) << c.what;
    }

    // A part painted on an empty memo is not kept as if it were the whole box.
    memo.clear();
    bool replayed = true;
    paint({kRed, Clip::Inner, 1}, &memo, steps, replayed);
    EXPECT_FALSE(replayed);
    EXPECT_TRUE(memo.empty());
}

}  // namespace
