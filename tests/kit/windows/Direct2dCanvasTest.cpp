// The Direct2D backend's canvas, images and PNG files, checked pixel by pixel on small
// frames. Edges that antialiasing smooths are checked with a tolerance or as "partly
// covered".

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/Canvas.h"
#include "kit/Graphics.h"

namespace {

using kit::Color;

// Pairs a frame with a canvas on it. The canvas stays empty when createFrame gives nothing (as it
// does for a zero or oversized size), so callers must check canvas before drawing.
struct Drawn {
    std::unique_ptr<kit::FrameBuffer> buffer;
    std::unique_ptr<kit::Canvas> canvas;

    Drawn(int w, int h) : buffer(kit::graphics().createFrame({w, h})) {
        if (buffer) {
            canvas = buffer->canvas();
        }
    }
    // Drops the canvas before handing out the frame; the other tests likewise read a frame only
    // after the temporary canvas that drew on it has gone. It dereferences buffer unchecked, so
    // call it only after canvas was found set.
    const kit::Frame& done() {
        canvas.reset();
        return buffer->frame();
    }
};

// Shifts 24, 16, 8 and 0 pick alpha, red, green and blue out of a 0xAARRGGBB pixel.
int channel(std::uint32_t p, int shift) {
    return static_cast<int>((p >> shift) & 0xFF);
}

// Whether each channel of `got` is within `tolerance` of `want`.
bool near(std::uint32_t got, std::uint32_t want, int tolerance) {
    for (int shift : {0, 8, 16, 24}) {
        if (std::abs(channel(got, shift) - channel(want, shift)) > tolerance) {
            return false;
        }
    }
    return true;
}

// A PNG image of `w` x `h` pixels of the colours given row by row, decoded by the backend.
std::unique_ptr<kit::Image> imageOf(int w, int h, const std::vector<Color>& colours) {
    // Builds the image by painting a frame one pixel at a time and sending it through encodePng
    // and decodePng, so it also exercises both codecs. colours must hold at least w * h entries.
    Drawn d(w, h);
    if (!d.canvas) {
        return nullptr;
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Each one-pixel rectangle is given by its edges: {x, y, x + 1, y + 1} covers just
            // pixel (x, y).
            d.canvas->fillRect({x, y, x + 1, y + 1}, colours[static_cast<std::size_t>(y * w + x)]);
        }
    }
    std::optional<std::string> png = kit::graphics().encodePng(d.done());
    if (!png) {
        return nullptr;
    }
    return kit::graphics().decodePng(
        {reinterpret_cast<const std::uint8_t*>(png->data()), png->size()});
}

constexpr Color kRed = 0xFFFF0000;
constexpr Color kGreen = 0xFF00FF00;
constexpr Color kBlue = 0xFF0000FF;
constexpr Color kWhite = 0xFFFFFFFF;
// A probe that expects an antialiased edge: some coverage, not full.
constexpr std::uint32_t kPartial = 0x01000000;

// Both radii of every corner are r.
kit::Path roundedRect(double x, double y, double w, double h, double r) {
    kit::Path p;
    p.addRoundedRect({x, y, w, h}, kit::CornerRadii::uniform(r, r));
    return p;
}

struct Probe {
    int x;
    int y;
    std::uint32_t want;  // premultiplied 0xAARRGGBB, or kPartial
    int tolerance = 0;
};

struct CanvasCase {
    const char* what;
    std::function<void(kit::Canvas&)> draw;
    std::vector<Probe> probes;
};

// Every case draws on a fresh transparent 40 x 40 frame, so untouched pixels read 0. Rectangles
// passed to fillRect, clipRect and as the target of drawImage are edges, with right and bottom
// excluded, which is why {5, 5, 15, 15} has pixel 14 inside and 15 outside.
TEST(Direct2dCanvasTest, OperationsLeaveTheExpectedPixels) {
    std::unique_ptr<kit::Image> quad = imageOf(2, 2, {kRed, kGreen, kBlue, kWhite});
    ASSERT_TRUE(quad);
    kit::Path ring;
    // Both squares are added the same way round, so non-zero sees a winding count of 2 in the
    // inner square and fills it, while even-odd sees an even count and leaves it empty.
    ring.addRect(5, 5, 30, 30);
    ring.addRect(15, 15, 10, 10);
    kit::Path line;
    // At y = 10.5 a one-pixel stroke spans 10 to 11 exactly, covering row 10 alone without
    // antialiased spill into rows 9 and 11.
    line.moveTo(5, 10.5);
    line.lineTo(35, 10.5);
    kit::Path dashed;
    dashed.moveTo(0, 20.5);
    dashed.lineTo(40, 20.5);

    const CanvasCase kCases[] = {
        {"opaque rectangle",
         [](kit::Canvas& c) {
             c.fillRect({5, 5, 15, 15}, 0xFF336699);
         },
         {{5, 5, 0xFF336699}, {14, 14, 0xFF336699}, {15, 15, 0}, {4, 5, 0}}},
        {"a translucent colour is stored premultiplied",
         [](kit::Canvas& c) {
             // Premultiplying 0x80FF8000 gives red 0xFF * 0x80 / 255 ≈ 0x80 and green 0x80 * 0x80
             // / 255 ≈ 0x40, hence 0x80804000; the tolerance of 1 allows for rounding.
             c.fillRect({0, 0, 10, 10}, 0x80FF8000);
         },
         {{5, 5, 0x80804000, 1}}},
        {"rounded rectangle: clear corner, smooth edge, full middle",
         [](kit::Canvas& c) { c.fill(roundedRect(0, 0, 40, 40, 10), kRed); },
         {{0, 0, 0}, {3, 2, kPartial}, {20, 20, kRed}, {0, 20, kRed}}},
        {"even-odd leaves the inner square empty",
         [&](kit::Canvas& c) { c.fill(ring, kBlue, kit::FillRule::EvenOdd); },
         {{7, 7, kBlue}, {20, 20, 0}}},
        {"non-zero fills the inner square of two figures turning alike",
         [&](kit::Canvas& c) { c.fill(ring, kBlue, kit::FillRule::NonZero); },
         {{7, 7, kBlue}, {20, 20, kBlue}}},
        {"a one-pixel stroke on pixel centres covers one row",
         [&](kit::Canvas& c) { c.stroke(line, kGreen, kit::StrokeStyle{}); },
         {{20, 10, kGreen}, {20, 9, 0}, {20, 11, 0}, {4, 10, 0}}},
        {"dashes alternate along the line",
         [&](kit::Canvas& c) {
             kit::StrokeStyle style;
             // On 4, off 4 from x = 0: pixels 0–3 and 8–11 are drawn, 4–7 and 12–15 are not,
             // matching probes at 1, 5, 9 and 14.
             style.dashes = {4, 4};
             c.stroke(dashed, kGreen, style);
         },
         {{1, 20, kGreen}, {5, 20, 0}, {9, 20, kGreen}, {14, 20, 0}}},
        {"a stroked rectangle has square corners and an empty inside",
         [](kit::Canvas& c) {
             kit::Path box;
             box.addRect(5, 5, 20, 20);
             kit::StrokeStyle style;
             // A width of 2 centred on edge 5 covers pixels 4 and 5; pixel (4, 4) is filled only
             // if the corner join is square, and (3, 3) stays empty.
             style.width = 2;
             c.stroke(box, kBlue, style);
         },
         {{4, 4, kBlue}, {25, 25, kBlue}, {15, 4, kBlue}, {15, 5, kBlue}, {15, 15, 0},
          {3, 3, 0}}},
        {"a rectangle clip keeps the rest",
         [](kit::Canvas& c) {
             c.clipRect({0, 0, 20, 40});
             c.fillRect({0, 0, 40, 40}, kRed);
         },
         {{10, 10, kRed}, {19, 39, kRed}, {20, 10, 0}}},
        {"a path clip has smooth edges",
         [](kit::Canvas& c) {
             c.clipPath(roundedRect(0, 0, 40, 40, 10));
             c.fillRect({0, 0, 40, 40}, kBlue);
         },
         {{0, 0, 0}, {3, 2, kPartial}, {20, 20, kBlue}, {39, 20, kBlue}}},
        {"restore ends a path clip",
         [](kit::Canvas& c) {
             c.save();
             c.clipPath(roundedRect(0, 0, 40, 40, 10));
             c.fillRect({0, 0, 40, 40}, kBlue);
             c.restore();
             // This red square sits in the corner that the rounded clip had cut away, so red at
             // (0, 0) shows the clip ended with restore.
             c.fillRect({0, 0, 5, 5}, kRed);
         },
         {{0, 0, kRed}, {20, 20, kBlue}}},
        {"nested path clips meet",
         [](kit::Canvas& c) {
             c.save();
             c.clipPath(roundedRect(0, 0, 30, 30, 4));
             // The two clips overlap only from 10 to 30, so (20, 20) is filled and (5, 5) and (35,
             // 35), each inside just one of them, are not.
             c.clipPath(roundedRect(10, 10, 30, 30, 4));
             c.fillRect({0, 0, 40, 40}, kGreen);
             c.restore();
         },
         {{20, 20, kGreen}, {5, 5, 0}, {35, 35, 0}}},
        {"a group is laid over once with its opacity",
         [](kit::Canvas& c) {
             c.fillRect({0, 0, 40, 40}, kWhite);
             c.beginGroup();
             c.fillRect({0, 0, 20, 40}, 0xFF000000);
             c.fillRect({10, 0, 30, 40}, 0xFF000000);
             // The black halves overlap over 10–19, yet (15, 5) must match (5, 5): the group is
             // blended as a whole. White under black at 128 / 255 leaves about 0x7F per channel.
             c.endGroup(128);
         },
         {{5, 5, 0xFF7F7F7F, 1}, {15, 5, 0xFF7F7F7F, 1}, {35, 5, kWhite}}},
        {"clear empties only the clipped area",
         [](kit::Canvas& c) {
             c.fillRect({0, 0, 40, 40}, kRed);
             c.clipRect({10, 10, 20, 20});
             // Clear respects the clip: only pixels 10–19 become transparent, and (20, 20) stays
             // red.
             c.clear();
         },
         {{15, 15, 0}, {5, 5, kRed}, {20, 20, kRed}}},
        {"a gradient runs between its ends and pads beyond",
         [](kit::Canvas& c) {
             kit::Path p;
             p.addRect(0, 0, 40, 4);
             // Stops at x = 10 and 30; (20, 1) is halfway, so red and blue are each near 0x80,
             // while before 10 and after 30 the end colours are repeated.
             c.fill(p, kit::Paint::linear({10, 0}, {30, 0}, {{0, kRed}, {1, kBlue}}));
         },
         {{2, 1, kRed}, {37, 1, kBlue}, {20, 1, 0xFF800080, 10}}},
        {"an image enlarged keeps its colours away from the seams",
         [&](kit::Canvas& c) {
             // Each source pixel grows to 10 x 10; probes stay clear of the seams at 10, where
             // filtering may blend neighbours.
             c.drawImage(*quad, {0, 0, 2, 2}, {0, 0, 20, 20});
         },
         {{1, 1, kRed}, {18, 1, kGreen}, {1, 18, kBlue}, {18, 18, kWhite}, {25, 25, 0}}},
        {"a source rectangle takes nothing from beside it",
         [&](kit::Canvas& c) {
             // Going by the probes, the source rectangle is origin and size, so {1, 0, 1, 1} is
             // the single green pixel of quad, stretched over pixels 5–14 with no red or white
             // bleeding in.
             c.drawImage(*quad, {1, 0, 1, 1}, {5, 5, 15, 15});
         },
         {{5, 5, kGreen}, {14, 14, kGreen}, {10, 10, kGreen}, {15, 15, 0}, {4, 4, 0}}},
        {"an image inside a path clip",
         [&](kit::Canvas& c) {
             c.clipPath(roundedRect(0, 0, 40, 40, 6));
             // Drawn at its own size, so the four colours land on pixels 19–20, well inside the
             // clip's rounded corners.
             c.drawImage(*quad, {0, 0, 2, 2}, {19, 19, 21, 21});
         },
         {{19, 19, kRed}, {20, 20, kWhite}}},
    };
    for (const CanvasCase& c : kCases) {
        Drawn d(40, 40);
        ASSERT_TRUE(d.canvas) << c.what;
        c.draw(*d.canvas);
        const kit::Frame& f = d.done();
        for (const Probe& p : c.probes) {
            std::uint32_t got = f.pixel(p.x, p.y);
            if (p.want == kPartial) {
                // A partial probe passes on any alpha strictly between 0 and 255.
                EXPECT_TRUE(channel(got, 24) > 0 && channel(got, 24) < 255)
                    << c.what << " at " << p.x << "," << p.y << ": " << std::hex << got;
            } else {
                EXPECT_TRUE(near(got, p.want, p.tolerance))
                    << c.what << " at " << p.x << "," << p.y << ": " << std::hex << got
                    << " instead of " << p.want;
            }
        }
        // Premultiplied: no colour channel exceeds alpha anywhere.
        for (int y = 0; y < f.height; ++y) {
            for (int x = 0; x < f.width; ++x) {
                std::uint32_t px = f.pixel(x, y);
                int a = channel(px, 24);
                // ASSERT here ends the whole test at the first bad pixel, skipping the cases after
                // it.
                ASSERT_TRUE(channel(px, 16) <= a && channel(px, 8) <= a && channel(px, 0) <= a)
                    << c.what << " at " << x << "," << y << ": " << std::hex << px;
            }
        }
    }
}

TEST(Direct2dCanvasTest, FramesKeepTheirPixelsFromCanvasToCanvasAndTakeDirectWrites) {
    std::unique_ptr<kit::FrameBuffer> buffer = kit::graphics().createFrame({8, 4});
    ASSERT_TRUE(buffer);
    buffer->canvas()->fillRect({0, 0, 4, 4}, kRed);
    buffer->canvas()->fillRect({4, 0, 8, 4}, kBlue);
    EXPECT_EQ(buffer->frame().pixel(1, 1), kRed);
    EXPECT_EQ(buffer->frame().pixel(6, 1), kBlue);

    // The layered-paint hook writes the bits; the next canvas starts from them.
    auto* bits = reinterpret_cast<std::uint32_t*>(buffer->frame().bits);
    // bits is read as 32-bit pixels, so bits[0] is pixel (0, 0). pixelsChanged comes between this
    // write and the next canvas, and the probes then expect the green, the earlier red and the new
    // white together.
    bits[0] = kGreen;
    buffer->pixelsChanged();
    buffer->canvas()->fillRect({7, 3, 8, 4}, kWhite);
    const kit::Frame& f = buffer->frame();
    EXPECT_EQ(f.pixel(0, 0), kGreen);
    EXPECT_EQ(f.pixel(1, 1), kRed);
    EXPECT_EQ(f.pixel(7, 3), kWhite);
}

TEST(Direct2dCanvasTest, PngRoundTripKeepsSizeAndPixels) {
    // Covers opaque, half-transparent, fully transparent and quarter-transparent pixels;
    // 0x40FFFFFF premultiplied becomes 0x40404040 and 0x80FF8000 becomes 0x80804000.
    const std::vector<Color> colours{kRed, kGreen, 0x80FF8000, 0, kBlue, 0x40FFFFFF};
    std::unique_ptr<kit::Image> image = imageOf(3, 2, colours);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (kit::Size{3, 2}));
    Drawn d(3, 2);
    ASSERT_TRUE(d.canvas);
    d.canvas->drawImage(*image, {0, 0, 3, 2}, {0, 0, 3, 2});
    const kit::Frame& f = d.done();
    EXPECT_EQ(f.pixel(0, 0), kRed);
    EXPECT_EQ(f.pixel(1, 0), kGreen);
    EXPECT_TRUE(near(f.pixel(2, 0), 0x80804000, 1)) << std::hex << f.pixel(2, 0);
    EXPECT_EQ(f.pixel(0, 1), 0u);
    EXPECT_EQ(f.pixel(1, 1), kBlue);
    EXPECT_TRUE(near(f.pixel(2, 1), 0x40404040, 1)) << std::hex << f.pixel(2, 1);
}

TEST(Direct2dCanvasTest, BadImagesAndSizesGiveNothing) {
    Drawn d(4, 4);
    ASSERT_TRUE(d.canvas);
    d.canvas->fillRect({0, 0, 4, 4}, kRed);
    std::optional<std::string> png = kit::graphics().encodePng(d.done());
    ASSERT_TRUE(png);
    // The first half of a valid PNG, so the header is right but the data ends early.
    std::string cut = png->substr(0, png->size() / 2);
    // A BMP file: WIC decodes it, but it is no PNG.
    std::string bmp(
        "BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\x18\0\0\0"
        "\0\0\x04\0\0\0\x13\x0b\0\0\x13\x0b\0\0\0\0\0\0\0\0\0\0\0\0\xff\0",
        58);
    // Every entry must be refused: empty input, the signature alone, a truncated file, a BMP and
    // 64 bytes of 0x89.
    const std::string kBad[] = {"", "\x89PNG", cut, bmp, std::string(64, '\x89')};
    for (const std::string& bytes : kBad) {
        EXPECT_FALSE(kit::graphics().decodePng(
            {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}))
            << bytes.size() << " bytes";
    }
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>";
    // The SVG parses but draws nothing, and the expectation is that renderSvg then gives nothing.
    EXPECT_FALSE(kit::graphics().renderSvg(
        {reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size()}, {4, 4}));
    // A zero width and a width of 40000 must both be refused.
    EXPECT_FALSE(kit::graphics().createFrame({0, 10}));
    EXPECT_FALSE(kit::graphics().createFrame({40000, 10}));
    EXPECT_FALSE(kit::graphics().encodePng(kit::Frame{}));
    std::unique_ptr<kit::Image> image = imageOf(1, 1, {kRed});
    ASSERT_TRUE(image);
    EXPECT_FALSE(kit::graphics().resample(*image, {0, 3}));
}

TEST(Direct2dCanvasTest, ResamplingAveragesWhenShrinkingAndKeepsFlatColours) {
    // A 4 x 4 checkerboard of black and white shrinks to grey.
    std::vector<Color> checker;
    for (int i = 0; i < 16; ++i) {
        // i / 4 is the row and i % 4 the column; an even sum is black, so (0, 0) is black and (1,
        // 0) white.
        checker.push_back(((i / 4 + i % 4) % 2 == 0) ? 0xFF000000 : kWhite);
    }
    std::unique_ptr<kit::Image> board = imageOf(4, 4, checker);
    ASSERT_TRUE(board);
    // Each output pixel stands for one 2 x 2 block holding two black and two white pixels, so
    // averaging gives about 0x80 grey.
    std::unique_ptr<kit::Image> small = kit::graphics().resample(*board, {2, 2});
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size(), (kit::Size{2, 2}));

    std::unique_ptr<kit::Image> flat = imageOf(1, 1, {0x80FF0000});
    ASSERT_TRUE(flat);
    // Enlarging a single pixel should leave every pixel at its colour; 0x80FF0000 premultiplied
    // reads 0x80800000.
    std::unique_ptr<kit::Image> large = kit::graphics().resample(*flat, {5, 3});
    ASSERT_TRUE(large);

    Drawn d(8, 8);
    ASSERT_TRUE(d.canvas);
    d.canvas->drawImage(*small, {0, 0, 2, 2}, {0, 0, 2, 2});
    // Target edges {0, 4, 5, 7} place the 5 x 3 image on columns 0–4 of rows 4–6, the range the
    // second loop checks.
    d.canvas->drawImage(*large, {0, 0, 5, 3}, {0, 4, 5, 7});
    const kit::Frame& f = d.done();
    for (auto [x, y] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
        EXPECT_TRUE(near(f.pixel(x, y), 0xFF808080, 1))
            << x << "," << y << std::hex << " " << f.pixel(x, y);
    }
    for (int y = 4; y < 7; ++y) {
        for (int x = 0; x < 5; ++x) {
            EXPECT_TRUE(near(f.pixel(x, y), 0x80800000, 1)) << x << "," << y;
        }
    }
}

}  // namespace
