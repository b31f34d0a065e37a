#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "KitTestSupport.h"
#include "hosts/HeadlessHost.h"
#include "kit/Button.h"
#include "kit/Frame.h"
#include "kit/Label.h"

namespace {

using kittest::layout;
using kittest::RecordingWindow;
using kittest::TestSkin;

const std::string kRedSvg =
    "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10' viewBox='0 0 10 10'>"
    "<rect width='10' height='10' fill='#FF0000'/></svg>";

// A control class that logs the order of its painting steps and replaces the
// background-colour step with its own colour.
class StepLogger : public kit::Label {
public:
    explicit StepLogger(std::vector<std::string>* log) : log_(log) {}
    void paintBkColor(kit::PaintContext& pc) const override {
        log_->push_back("bkcolor");
        pc.canvas->fillRect(pos(), 0xFF00FF00);
    }
    void paintBkImage(kit::PaintContext&) const override { log_->push_back("bkimage"); }
    void paintStatusImage(kit::PaintContext&) const override { log_->push_back("status"); }
    void paintForeColor(kit::PaintContext&) const override { log_->push_back("forecolor"); }
    void paintForeImage(kit::PaintContext&) const override { log_->push_back("foreimage"); }
    void paintText(kit::PaintContext&) const override { log_->push_back("text"); }
    void paintBorder(kit::PaintContext&) const override { log_->push_back("border"); }

private:
    std::vector<std::string>* log_;
};

class PaintWindow : public RecordingWindow {
public:
    using RecordingWindow::RecordingWindow;
    std::unique_ptr<kit::Control> createCustomControl(std::string_view tag) override {
        if (tag == "StepLogger") {
            return std::make_unique<StepLogger>(&steps);
        }
        return nullptr;
    }
    std::vector<std::string> steps;
};

struct Painted {
    TestSkin skin;
    PaintWindow window;
    hosts::HeadlessHost host;

    Painted(const std::string& control, std::map<std::string, std::string> files = {})
        : skin([&] {
              files["Layout.xml"] = layout(control, "size=\"200,100\"");
              return files;
          }()),
          window(*skin.skin) {
        kit::LoadError error;
        EXPECT_TRUE(host.open(window, &error)) << error.describe();
    }
    std::uint32_t px(int x, int y) { return host.render().pixel(x, y); }
};

TEST(PaintTest, RoundedRectangleCornerIsClearMiddleIsFilledEdgesAreSmooth) {
    Painted p(
        "<Container><Control float='true' pos='20,20,0,0' width='100' height='60' "
        "bkcolor='#FF3366CC' borderround='40,40'/></Container>");
    const kit::Frame& frame = p.host.render();
    ASSERT_TRUE(frame.bits);
    EXPECT_EQ(frame.width, 200);
    EXPECT_EQ(frame.height, 100);
    EXPECT_EQ(frame.pixel(70, 50), 0xFF3366CCu);  // middle
    EXPECT_EQ(frame.pixel(20, 20), 0u);           // outside the corner's arc
    EXPECT_EQ(frame.pixel(119, 79), 0u);          // the opposite corner
    EXPECT_EQ(frame.pixel(20, 40), 0xFF3366CCu);  // left edge beside the arcs
    EXPECT_EQ(frame.pixel(19, 50), 0u);           // outside the control
    bool partial = false;
    for (int i = 0; i < 20 && !partial; ++i) {
        std::uint32_t a = frame.pixel(20 + i, 20 + i) >> 24;
        partial = a > 0 && a < 255;
    }
    EXPECT_TRUE(partial) << "the arc is not anti-aliased";
}

TEST(PaintTest, FramePixelsArePremultipliedBlueGreenRedAlphaInMemory) {
    Painted p("<Container bkcolor='#80FF0000'/>");
    const kit::Frame& frame = p.host.render();
    ASSERT_TRUE(frame.bits);
    EXPECT_EQ(frame.pixel(5, 5), 0x80800000u);
    const std::uint8_t* px = frame.bits + 5 * frame.stride + 5 * 4;
    EXPECT_EQ(px[0], 0x00);  // blue
    EXPECT_EQ(px[1], 0x00);  // green
    EXPECT_EQ(px[2], 0x80);  // red, premultiplied
    EXPECT_EQ(px[3], 0x80);  // alpha
}

TEST(PaintTest, StandardStepsRunInOrderAndCanBeReplaced) {
    Painted p("<Container><StepLogger name='s'/></Container>");
    p.host.render();
    EXPECT_EQ(p.window.steps, (std::vector<std::string>{"bkcolor", "bkimage", "status", "forecolor",
                                                        "foreimage", "text", "border"}));
    EXPECT_EQ(p.px(100, 50), 0xFF00FF00u);
}

TEST(PaintTest, LayeredPaintHookSeesEachFrameBeforeItIsShown) {
    Painted p(
        "<Container bkcolor='#FF112233'><Button name='b' float='true' pos='10,10,0,0' "
        "width='20' height='20' hotbkcolor='#FFFFFFFF'/></Container>");
    std::vector<kit::Rect> seen;
    p.window.customConsumes = [&](kit::Message& m) {
        if (m.id != kit::kLayeredPaintMessage) {
            return false;
        }
        EXPECT_TRUE(m.paintRect && m.frame && m.frame->bits);
        seen.push_back(*m.paintRect);
        // The frame is fully painted when the hook runs: mark its first pixel.
        EXPECT_EQ(m.frame->pixel(100, 50), 0xFF112233u);
        m.frame->bits[0] = m.frame->bits[1] = m.frame->bits[2] = m.frame->bits[3] = 0;
        return true;
    };
    const kit::Frame& first = p.host.render();
    EXPECT_EQ(first.pixel(0, 0), 0u);  // what is shown carries the hook's change
    EXPECT_EQ(first.pixel(1, 0), 0xFF112233u);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (kit::Rect{0, 0, 200, 100}));

    p.host.render();  // nothing invalid: no frame, no hook
    EXPECT_EQ(seen.size(), 1u);

    p.host.mouseMove(15, 15);  // the button turns hot and repaints itself only
    EXPECT_EQ(p.px(15, 15), 0xFFFFFFFFu);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], (kit::Rect{10, 10, 30, 30}));
    EXPECT_EQ(p.host.framesShown(), 2);
}

TEST(PaintTest, ButtonStateColours) {
    Painted p(
        "<Container><Button name='b' hotbkcolor='#FF0000FF' pushedbkcolor='#FF00FF00' "
        "bkcolor='#FF111111' disabledbkcolor='#FF222222'/></Container>");
    EXPECT_EQ(p.px(100, 50), 0xFF111111u);
    p.host.mouseMove(100, 50);
    EXPECT_EQ(p.px(100, 50), 0xFF0000FFu);
    p.host.mouseDown(100, 50);
    EXPECT_EQ(p.px(100, 50), 0xFF00FF00u);  // pushed wins over hot
    p.host.mouseUp(100, 50);
    p.window.findControl("b")->setEnabled(false);
    EXPECT_EQ(p.px(100, 50), 0xFF222222u);
}

TEST(PaintTest, KeyboardFocusShowsARingThatContrastsOrTakesTheFocusColour) {
    struct Case {
        const char* what;
        const char* rootColour;
        const char* attributes;
        int dpi;
        std::uint32_t ring;  // colour of the ring's pixels
        int ringPixels;      // its width at the left edge
        std::uint32_t inside;
    };
    const Case kCases[] = {
        {"dark button: white", "#FF000000", "bkcolor='#FF203040'", 96, 0xFFFFFFFF, 2, 0xFF203040},
        {"light button: black", "#FF000000", "bkcolor='#FFE0E0E0'", 96, 0xFF000000, 2, 0xFFE0E0E0},
        {"no fill over a light window: black", "#FFF0F0F0", "", 96, 0xFF000000, 2, 0xFFF0F0F0},
        {"half-transparent fill counts with what is under it", "#FFFFFFFF", "bkcolor='#80000000'",
         96, 0xFF000000, 2, 0xFF7F7F7F},
        {"the layout's focus colour", "#FF000000",
         "bkcolor='#FF203040' focusbordercolor='#FFFF0000'", 96, 0xFFFF0000, 2, 0xFF203040},
        {"a border in the focus colour shows it alone", "#FF000000",
         "bkcolor='#FF203040' focusbordercolor='#FFFF0000' bordercolor='#FF00FF00' "
         "bordersize='1'",
         96, 0xFFFF0000, 1, 0xFF203040},
        {"scaled with the DPI", "#FF000000", "bkcolor='#FF203040'", 192, 0xFFFFFFFF, 4, 0xFF203040},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Painted p(std::string("<Container bkcolor='") + c.rootColour +
                  "'><Button name='b' float='true' pos='20,20,0,0' width='60' height='30' " +
                  c.attributes + "/></Container>");
        if (c.dpi != 96)
            p.window.setDpi(c.dpi);
        p.host.render();
        const kit::Rect r = p.window.findControl("b")->pos();
        const int y = (r.top + r.bottom) / 2;
        const std::uint32_t unfocused = p.px(r.left, y);
        EXPECT_NE(unfocused, c.ring);

        p.host.key(kit::kKeyTab);
        ASSERT_EQ(p.window.focusedControl(), p.window.findControl("b"));
        for (int i = 0; i < c.ringPixels; ++i) {
            EXPECT_EQ(p.px(r.left + i, y), c.ring) << "column " << i;
            EXPECT_EQ(p.px(r.right - 1 - i, y), c.ring) << "column " << i;
        }
        EXPECT_EQ(p.px(r.left + c.ringPixels, y), c.inside);

        // A mouse press hides the ring; the focus stays where it was, and so does a
        // border's focus colour, which follows the focus itself.
        p.host.click(2, 2);
        EXPECT_EQ(p.window.focusedControl(), p.window.findControl("b"));
        const bool byBorder = c.ringPixels == 1;
        EXPECT_EQ(p.px(r.left, y), byBorder ? c.ring : unfocused);
        EXPECT_EQ(p.px(r.left + 1, y), c.inside);
    }
}

TEST(PaintTest, DashedAndSolidBorders) {
    Painted p(
        "<HorizontalLayout>"
        "<Control width='100' bordercolor='#FFFFFFFF' bordersize='2' borderstyle='1'/>"
        "<Control width='100' bordercolor='#FFFFFFFF' bordersize='2'/>"
        "</HorizontalLayout>");
    const kit::Frame& f = p.host.render();
    int dashedOn = 0;
    int solidOn = 0;
    for (int x = 10; x < 90; ++x) {
        dashedOn += f.pixel(x, 0) == 0xFFFFFFFFu;
        solidOn += f.pixel(100 + x, 0) == 0xFFFFFFFFu;
    }
    EXPECT_EQ(solidOn, 80);
    EXPECT_GT(dashedOn, 30);
    EXPECT_LT(dashedOn, 75);
    EXPECT_EQ(f.pixel(50, 50), 0u);  // a border does not fill
}

TEST(PaintTest, ImagesFromThePackagePngStretchedSvgAtDestinationSize) {
    Painted p(
        "<HorizontalLayout>"
        "<Control name='png' width='40' bkimage=\"file='Assets/GREEN.png'\"/>"
        "<Control name='svg' width='28' height='24' "
        "bkimage=\"file='assets/red.svg' size='16,16' align='center|vcenter'\"/>"
        "<Control name='missing' width='20' bkcolor='#FF0000FF' "
        "bkimage=\"file='assets/none.png'\"/>"
        "<Control name='broken' width='20' bkimage=\"file='assets/broken.png'\" "
        "foreimage=\"file='assets/broken.svg'\"/>"
        "</HorizontalLayout>",
        {{"assets/green.png", kittest::makePng(2, 2, 0xFF00FF00)},
         {"assets/red.svg", kRedSvg},
         {"assets/broken.png", "\x89PNG\r\n\x1a\nnot really"},
         {"assets/broken.svg", "<svg"}});
    EXPECT_EQ(p.px(20, 50), 0xFF00FF00u);  // 2x2 stretched over 40x100
    // The svg control is 28x24 at (40, 0): the 16x16 image sits at (46, 4).
    EXPECT_EQ(p.px(46, 4), 0xFFFF0000u);
    EXPECT_EQ(p.px(61, 19), 0xFFFF0000u);
    EXPECT_EQ(p.px(45, 10), 0u);
    EXPECT_EQ(p.px(62, 10), 0u);
    EXPECT_EQ(p.px(50, 20), 0u);
    EXPECT_EQ(p.px(78, 50), 0xFF0000FFu);  // a missing image leaves the other steps
    EXPECT_EQ(p.px(98, 50), 0u);           // undecodable files draw nothing

    // Rendered vector images are cached per size and scale.
    auto& images = p.skin.skin->images();
    std::size_t entries = images.entryCount();
    p.window.invalidate();
    p.host.render();
    EXPECT_EQ(images.entryCount(), entries);
    p.window.setDpi(144);
    p.host.render();
    EXPECT_GT(images.entryCount(), entries);
    // At 150 %: the control is 42x36 at (60, 0), the image 24x24 at (69, 6).
    EXPECT_EQ(p.px(69, 6), 0xFFFF0000u);
    EXPECT_EQ(p.px(92, 29), 0xFFFF0000u);
    EXPECT_EQ(p.px(68, 18), 0u);
}

TEST(PaintTest, SvgTheBackendCannotRenderIsDrawnFromARenderingThatIsOnlyShrunk) {
    // "<svg" renders on no backend; its renderings at 100 % and 200 % stand in for it.
    Painted p("<HorizontalLayout>"
              "<Control width='28' height='24' "
              "bkimage=\"file='Assets/Icon.svg' size='16,16' align='center|vcenter'\"/>"
              "<Control width='20' bkimage=\"file='assets/lone.svg'\"/>"
              "</HorizontalLayout>",
              {{"assets/icon.svg", "<svg"},
               {"assets/icon@100.png", kittest::makePng(16, 16, 0xFF0000FF)},
               {"assets/icon@200.png", kittest::makePng(32, 32, 0xFF00FF00)},
               {"assets/icon@1x.png", kittest::makePng(16, 16, 0xFFFF0000)},
               {"assets/lone.svg", "<svg"}});
    EXPECT_EQ(p.px(14, 12), 0xFF0000FFu);  // the 16x16 image at (6, 4)
    EXPECT_EQ(p.px(6, 4), 0xFF0000FFu);
    EXPECT_EQ(p.px(5, 4), 0u);
    EXPECT_EQ(p.px(30, 50), 0u);  // no rendering, nothing drawn
    // At 150 % the 200 % one, shrunk to 24x24 at (9, 6); so at 113 %, just above a
    // rendering, where enlarging the 100 % one would blur it.
    p.window.setDpi(144);
    EXPECT_EQ(p.px(20, 18), 0xFF00FF00u);
    EXPECT_EQ(p.px(9, 6), 0xFF00FF00u);
    EXPECT_EQ(p.px(8, 6), 0u);
    p.window.setScale(113);
    EXPECT_EQ(p.px(12, 10), 0xFF00FF00u);
    // Above every rendering: the largest, enlarged.
    p.window.setDpi(288);
    EXPECT_EQ(p.px(40, 36), 0xFF00FF00u);
    // At exactly a rendering's scale: that one.
    p.window.setDpi(96);
    EXPECT_EQ(p.px(14, 12), 0xFF0000FFu);
}

TEST(PaintTest, TextIsDrawnInsideItsBoxInTheStateColour) {
    Painted p(
        "<VerticalLayout>"
        "<Label name='l' text='苍澜之冠' textcolor='#FFFFFFFF' height='40' "
        "align='center' textpadding='10,0,10,0'/>"
        "<Label name='e' text='一二三四五六七八九十一二三四五六七八九十' "
        "endellipsis='true' textcolor='#FFFFFFFF' width='60' height='20'/>"
        "<Label name='m' text='{c #FF0000}红{/c}' showhtml='true' textcolor='#FF00FF00' "
        "height='20' font='7'/>"
        "</VerticalLayout>");
    const kit::Frame& f = p.host.render();
    auto countInk = [&](int l, int t, int r, int b, std::uint32_t colourMask) {
        int n = 0;
        for (int y = t; y < b; ++y) {
            for (int x = l; x < r; ++x) {
                n += (f.pixel(x, y) & colourMask) != 0;
            }
        }
        return n;
    };
    // Centred text: ink in the middle, none at the far edges.
    EXPECT_GT(countInk(70, 0, 130, 40, 0xFFFFFFFF), 50);
    EXPECT_EQ(countInk(0, 0, 60, 40, 0xFFFFFFFF), 0);
    EXPECT_EQ(countInk(140, 0, 200, 40, 0xFFFFFFFF), 0);
    // The long text stays inside its 60 pixels.
    EXPECT_GT(countInk(0, 40, 60, 60, 0xFFFFFFFF), 20);
    EXPECT_EQ(countInk(60, 40, 200, 60, 0xFFFFFFFF), 0);
    // Marked-up run in red, no green ink.
    EXPECT_GT(countInk(0, 60, 200, 80, 0x00FF0000), 10);
    EXPECT_EQ(countInk(0, 60, 200, 80, 0x0000FF00), 0);
}

// Negative text padding (as a layout gives at a high DPI) can make a text box millions of
// pixels wide or high. The text must still be set in it as in any wide box: times the text
// engine's fixed-point scale such extents leave the int range.
TEST(PaintTest, TextInBoxesWiderThanTheTextEngineCanMeasureStaysInPlace) {
    struct Case {
        const char* attributes;
        kit::Rect padding;  // layout pixels
        kit::Rect inkArea;  // where the text must show
    };
    const Case kCases[] = {
        // 2^22 + 10 pixels wide, left aligned: the whole text, not just an ellipsis.
        {"endellipsis='true' valign='top'", {0, 0, -4194114, 0}, {20, 0, 200, 20}},
        // Centred in a box about the window's middle.
        {"endellipsis='true' align='center' valign='top'",
         {-2097157, 0, -2097157, 0},
         {60, 0, 140, 20}},
        // Wrapped lines with the ellipsis: 2^22 + 10 pixels high, so the second line shows.
        {"wordbreak='true' endellipsis='true' valign='top'",
         {0, 0, 0, -4194214},
         {0, 24, 200, 100}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.attributes);
        Painted p(std::string("<VerticalLayout><Label name='l' textcolor='#FFFFFFFF' ") +
                  c.attributes +
                  " text='The quick brown fox jumps over the lazy dog, twice: the quick brown "
                  "fox jumps over the lazy dog'/></VerticalLayout>");
        kit::Control* label = p.window.findControl("l");
        ASSERT_TRUE(label && label->asLabel());
        label->asLabel()->setTextPadding(c.padding);
        const kit::Frame& f = p.host.render();
        int ink = 0;
        for (int y = c.inkArea.top; y < c.inkArea.bottom; ++y) {
            for (int x = c.inkArea.left; x < c.inkArea.right; ++x) {
                ink += f.pixel(x, y) != 0;
            }
        }
        EXPECT_GT(ink, 20);
    }
}

TEST(PaintTest, HeadlessHostWritesPng) {
    Painted p("<Container bkcolor='#FF3366CC'/>");
    auto path = std::filesystem::temp_directory_path() /
                ("kit_paint_test_" + std::to_string(::getpid()) + ".png");
    ASSERT_TRUE(p.host.savePng(path));
    EXPECT_GT(std::filesystem::file_size(path), 50u);
    std::filesystem::remove(path);
}

}  // namespace
