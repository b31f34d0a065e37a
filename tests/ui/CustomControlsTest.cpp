// The program's own controls painted in small layouts through the headless host.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "KitTestSupport.h"
#include "hosts/HeadlessHost.h"
#include "kit/Button.h"
#include "kit/Frame.h"
#include "ui/CornerMask.h"
#include "ui/CustomControls.h"
#include "ui/WindowLook.h"
#include "ui/controls/DialogBackdrop.h"
#include "ui/controls/DialogPanel.h"
#include "ui/controls/FadeButton.h"
#include "ui/controls/SmoothButton.h"

namespace ui {
namespace {

// The window reads the layout from Layout.xml and passes tags the kit does not know to
// ui::createCustomControl, which is how the program's own controls get into the scenes.
class ControlsWindow : public kit::Window {
public:
    using Window::Window;
    std::string skinFile() const override { return "Layout.xml"; }
    std::unique_ptr<kit::Control> createCustomControl(std::string_view tag) override {
        return ui::createCustomControl(tag);
    }
};

// The same colour as the root container in Scene, so a pixel equal to it shows the control did not
// paint there.
constexpr kit::Color kBackground = 0xFF102030;

// A 200 x 100 window whose root (opaque kBackground) holds `child` floating at (20, 20).
struct Scene {
    kittest::TestSkin skin;
    ControlsWindow window;
    hosts::HeadlessHost host;

    // The members are built in declaration order: the skin first, then the window over it, then
    // the host. The constructor opens the host, changes the DPI only after opening, and renders
    // once, so later frames start from a painted window.
    explicit Scene(const std::string& child, int dpi = 96)
        : skin({{"Layout.xml", kittest::layout("<Container name='root' bkcolor='#FF102030'>" +
                                               child + "</Container>")}}),
          window(*skin.skin) {
        kit::LoadError error;
        EXPECT_TRUE(host.open(window, &error)) << error.describe();
        if (dpi != 96) {
            window.setDpi(dpi);
        }
        host.render();
    }
    // Dereferences findControl unchecked, so the named control must exist in the layout.
    kit::Control& c(std::string_view name = "c") { return *window.findControl(name); }
    // Invalidating the whole window first makes each call a full repaint; the reference points at
    // the host's frame, which the next render overwrites, so tests copy it into a kit::Frame to
    // keep it.
    const kit::Frame& frame() {
        window.invalidate();
        return host.render();
    }
    kit::Point centre() {
        const kit::Rect& r = c().pos();
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    std::uint32_t pixelAtCentre() {
        kit::Point p = centre();
        return frame().pixel(p.x, p.y);
    }
};

// Every control is named c, floats at (20, 20) and is 120 x 40, so at 96 DPI its rectangle is 20,
// 20, 140, 60.
std::string place(const std::string& tag, const std::string& attributes) {
    return "<" + tag + " name='c' float='true' pos='20,20,0,0' width='120' height='40' " +
           attributes + "/>";
}

// Frames of different size never match; otherwise every pixel must be equal.
bool sameFrames(const kit::Frame& a, const kit::Frame& b) {
    if (a.width != b.width || a.height != b.height)
        return false;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return false;
    return true;
}

// With no corner sizes, or with one of them 0, the SmoothButton must produce exactly the Button's
// pixels.
TEST(SmoothButton, WithoutBothCornerSizesPaintsExactlyLikeTheKitButton) {
    for (const char* round : {"", "borderround='0,12'", "borderround='12,0'"}) {
        std::string attrs = std::string(
                                "bkcolor='#FF7656FF' bordercolor='#FFFFFFFF' "
                                "bordersize='2' text='Ab' ") +
                            round;
        Scene kitButton(place("Button", attrs));
        Scene smooth(place("SmoothButton", attrs));
        EXPECT_TRUE(sameFrames(kitButton.frame(), smooth.frame())) << round;
    }
}

// Hover comes from a mouse move to the centre and the push from a mouse down after it; disabled
// beats the other states, and a state without its own colour falls back to bkcolor. fillColor and
// the painted centre pixel must agree.
TEST(SmoothButton, FillColourFollowsTheState) {
    struct Case {
        const char* what;
        const char* colours;
        bool hot, pushed, disabled;
        kit::Color expected;
    };
    const char* kAll =
        "bkcolor='#FF000011' hotbkcolor='#FF000022' pushedbkcolor='#FF000033' "
        "disabledbkcolor='#FF000044'";
    const Case kCases[] = {
        {"idle", kAll, false, false, false, 0xFF000011},
        {"hot", kAll, true, false, false, 0xFF000022},
        {"hot and pushed", kAll, true, true, false, 0xFF000033},
        {"disabled beats pushed", kAll, true, true, true, 0xFF000044},
        {"hot without hot colour", "bkcolor='#FF000011'", true, false, false, 0xFF000011},
        {"disabled without disabled colour",
         "bkcolor='#FF000011' hotbkcolor='#FF000022' pushedbkcolor='#FF000033'", false, false, true,
         0xFF000011},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Scene s(place("SmoothButton", std::string(c.colours) + " borderround='12,12'"));
        kit::Point p = s.centre();
        if (c.hot)
            s.host.mouseMove(p.x, p.y);
        if (c.pushed)
            s.host.mouseDown(p.x, p.y);
        if (c.disabled)
            s.c().setEnabled(false);
        // The cast shows the layout's SmoothButton tag really created a SmoothButton.
        auto* button = dynamic_cast<SmoothButton*>(&s.c());
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->fillColor(), c.expected);
        EXPECT_EQ(s.pixelAtCentre(), c.expected);
    }
}

TEST(SmoothButton, OutlineTakesTheFocusedColourWhenFocused) {
    const std::string kRound = "bkcolor='#FF000011' bordersize='2' borderround='12,12' ";
    struct Case {
        const char* what;
        std::string attrs;
        bool focused;
        kit::Color expected;
    };
    const Case kCases[] = {
        {"unfocused", kRound + "bordercolor='#FFFF0000' focusbordercolor='#FF00FF00'", false,
         0xFFFF0000},
        {"focused", kRound + "bordercolor='#FFFF0000' focusbordercolor='#FF00FF00'", true,
         0xFF00FF00},
        {"focused, no focused colour", kRound + "bordercolor='#FFFF0000'", true, 0xFFFF0000},
        {"no border colour", kRound, false, 0xFF000011},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Scene s(place("SmoothButton", c.attrs));
        if (c.focused)
            s.window.setFocus(&s.c());
        const kit::Rect& r = s.c().pos();
        // The middle of the top edge: a 2-pixel pen inset by 1 covers rows 0 and 1.
        EXPECT_EQ(s.frame().pixel((r.left + r.right) / 2, r.top), c.expected);
        EXPECT_EQ(s.frame().pixel((r.left + r.right) / 2, r.top + 1), c.expected);
        // The third row is already inside the pen, so it shows the fill.
        EXPECT_EQ(s.frame().pixel((r.left + r.right) / 2, r.top + 2), 0xFF000011U);
    }
}

// With neither fill nor border colour, points 3 pixels in from two corners keep the background,
// while some pixel on the centre row differs from it because of the text.
TEST(SmoothButton, WithoutFillOrBorderOnlyItsTextShows) {
    Scene s(place("SmoothButton", "borderround='12,12' text='X' textcolor='#FFFFFFFF'"));
    const kit::Frame& f = s.frame();
    const kit::Rect& r = s.c().pos();
    EXPECT_EQ(f.pixel(r.left + 3, r.top + 3), kBackground);
    EXPECT_EQ(f.pixel(r.right - 3, r.bottom - 3), kBackground);
    bool textSeen = false;
    for (int x = r.left; x < r.right; ++x)
        textSeen = textSeen || f.pixel(x, s.centre().y) != kBackground;
    EXPECT_TRUE(textSeen);
}

// The HoverLinkButton tag yields a FadeButton whose opacity depends on the state: pushed beats
// hot, and disabled beats hot and focus.
TEST(FadeButton, OpacityPerState) {
    struct Case {
        const char* what;
        bool hot, pushed, focused, disabled;
        int opacity;
    };
    const Case kCases[] = {
        {"idle", false, false, false, false, 204},
        {"hot", true, false, false, false, 255},
        {"focused", false, false, true, false, 255},
        {"pushed beats hot", true, true, false, false, 166},
        {"disabled beats everything", true, false, true, true, 97},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Scene s(place("HoverLinkButton", "bkcolor='#FFFF0000' borderround='8,8'"));
        kit::Point p = s.centre();
        if (c.focused)
            s.window.setFocus(&s.c());
        if (c.hot)
            s.host.mouseMove(p.x, p.y);
        if (c.pushed)
            s.host.mouseDown(p.x, p.y);
        if (c.disabled)
            s.c().setEnabled(false);
        auto* fade = dynamic_cast<FadeButton*>(&s.c());
        ASSERT_NE(fade, nullptr);
        EXPECT_EQ(fade->opacity(), c.opacity);
        // Red laid over the background with that opacity.
        std::uint32_t px = s.pixelAtCentre();
        double a = c.opacity / 255.0;
        // Red fill over the background at opacity a: for idle, a = 0.8, so red is 255 * 0.8 + 16 *
        // 0.2 = 207.2 and blue is 48 * 0.2 = 9.6, since the fill has no blue.
        EXPECT_NEAR(kit::redOf(px), 0xFF * a + 0x10 * (1 - a), 1.5);
        EXPECT_NEAR(kit::blueOf(px), 0x30 * (1 - a), 1.5);
        EXPECT_EQ(kit::alphaOf(px), 0xFF);
    }
}

TEST(CodeLabel, BorderVariants) {
    const std::string kBox = "bkcolor='#FF1D193D' bordercolor='#FFFFFFFF' borderstyle='1' ";
    // Without a border width nothing is drawn; without a corner size the kit's own
    // (square, dashed) border is drawn.
    for (const std::string& attrs :
         {kBox + "bordersize='0' borderround='8,8'", kBox + "bordersize='1' borderround='0,0'"}) {
        SCOPED_TRACE(attrs);
        Scene kitLabel(place("Label", attrs));
        Scene code(place("CodeLabel", attrs));
        // In both of these variants the CodeLabel must leave its painting entirely to the kit
        // Label.
        EXPECT_TRUE(sameFrames(kitLabel.frame(), code.frame()));
    }
    // With corners: a dashed outline, so the top edge alternates between the border
    // colour and the box, and the outermost corner pixel shows the window background.
    Scene code(place("CodeLabel", kBox + "bordersize='1' borderround='8,8'"));
    const kit::Frame& f = code.frame();
    const kit::Rect& r = code.c().pos();
    int white = 0;
    int box = 0;
    // Skipping 8 pixels at each end keeps off the rounded corners, leaving 104 pixels of the top
    // edge, which must show both bright dashes and dark gaps.
    for (int x = r.left + 8; x < r.right - 8; ++x) {
        std::uint32_t p = f.pixel(x, r.top);
        white += kit::redOf(p) > 0xC0 ? 1 : 0;
        box += kit::redOf(p) < 0x60 ? 1 : 0;
    }
    EXPECT_GT(white, 40);
    EXPECT_GT(box, 15);
    EXPECT_EQ(f.pixel(r.left, r.top), kBackground);
}

TEST(DialogControls, PanelDrawsItsCardAndTheBackdropItsShadow) {
    const std::string kLayer =
        "<DialogBackdrop name='backdrop' float='true' pos='0,0,0,0' width='200' height='100' "
        "bkcolor='#FF000000'>%s</DialogBackdrop>";
    // The panel ignores its own bkcolor: fill, rounded corners, outline.
    Scene s(
        "<DialogPanel name='dialogPanel' float='true' pos='50,20,0,0' width='100' "
        "height='40' bkcolor='#FF00FF00'/>");
    const kit::Frame& f = s.frame();
    // The centre of the card shows the panel's own fill, not the green bkcolor, and the outermost
    // corner pixel keeps the background.
    EXPECT_EQ(f.pixel(100, 40), 0xFF302A58U);
    EXPECT_EQ(f.pixel(50, 20), kBackground);
    // The faint highlight along the top edge lightens the fill.
    EXPECT_GT(kit::greenOf(f.pixel(100, 21)), kit::greenOf(f.pixel(100, 40)));

    // A backdrop without a panel named "dialogPanel" is its colour only.
    std::string alone = kLayer;
    // Removing the placeholder leaves a backdrop with no children, so there is no dialogPanel for
    // it to cast a shadow around.
    alone.replace(alone.find("%s"), 2, "");
    Scene plain(
        "<VerticalLayout name='backdrop' float='true' pos='0,0,0,0' width='200' "
        "height='100' bkcolor='#FF000000'/>");
    Scene backdrop(alone);
    // Such a backdrop must paint exactly like a plain VerticalLayout of the same colour and size.
    EXPECT_TRUE(sameFrames(plain.frame(), backdrop.frame()));
}

// `top` laid over `under` with the share `coverage` of the pixel.
kit::Color over(kit::Color top, double coverage, kit::Color under) {
    auto mix = [&](int shift) {
        double v = ((top >> shift) & 0xFF) * coverage + ((under >> shift) & 0xFF) * (1 - coverage);
        return static_cast<kit::Color>(std::lround(v)) << shift;
    };
    return 0xFF000000U | mix(16) | mix(8) | mix(0);
}

// At 96 DPI the outline half covers the card's first and last pixels and blends with what lies
// under them; at 192 DPI the same outline is two whole pixels wide and shows its own colour.
TEST(DialogControls, CardOutlineSitsAtTheDefaultPixelOffset) {
    // The card at (50, 20), 100 x 40 layout pixels. Its outline runs half a pixel further
    // right and down than the canvas's own offset would put it: across the panel's first
    // two pixels on the left and top, on its last pixel on the right and bottom.
    constexpr kit::Color kOutline = DialogPanel::kOutline;
    constexpr kit::Color kFill = DialogPanel::kFill;
    const kit::Color halfOverBack = over(kOutline, 0.5, kBackground);
    const kit::Color halfOverFill = over(kOutline, 0.5, kFill);
    struct Case {
        const char* what;
        int dpi;
        int x, y;
        kit::Color expected;
    };
    const Case kCases[] = {
        {"100 %: left, first pixel", 96, 50, 40, halfOverBack},
        {"100 %: left, second pixel", 96, 51, 40, halfOverFill},
        {"100 %: left, third pixel", 96, 52, 40, kFill},
        {"100 %: top, first pixel", 96, 100, 20, halfOverBack},
        {"100 %: right, last pixel", 96, 149, 40, halfOverFill},
        {"100 %: right, outside", 96, 150, 40, kBackground},
        {"100 %: bottom, last pixel", 96, 100, 59, halfOverFill},
        {"100 %: bottom, outside", 96, 100, 60, kBackground},
        {"200 %: left, first pixel", 192, 100, 80, kOutline},
        {"200 %: left, second pixel", 192, 101, 80, kOutline},
        {"200 %: left, third pixel", 192, 102, 80, kFill},
        {"200 %: top, first pixel", 192, 200, 40, kOutline},
        {"200 %: right, last pixel", 192, 299, 80, kOutline},
        {"200 %: right, one in", 192, 298, 80, kFill},
        {"200 %: bottom, last pixel", 192, 200, 119, kOutline},
        {"200 %: bottom, one in", 192, 200, 118, kFill},
    };
    // One scene per DPI; each scene checks only the cases written for its DPI.
    for (int dpi : {96, 192}) {
        Scene s(
            "<DialogPanel name='dialogPanel' float='true' pos='50,20,0,0' width='100' "
            "height='40'/>",
            dpi);
        const kit::Frame& f = s.frame();
        for (const Case& c : kCases) {
            if (c.dpi != dpi)
                continue;
            SCOPED_TRACE(c.what);
            // Within the rounding of the rasteriser's coverage.
            kit::Color got = f.pixel(c.x, c.y);
            EXPECT_NEAR(kit::redOf(got), kit::redOf(c.expected), 3);
            EXPECT_NEAR(kit::greenOf(got), kit::greenOf(c.expected), 3);
            EXPECT_NEAR(kit::blueOf(got), kit::blueOf(c.expected), 3);
            EXPECT_EQ(kit::alphaOf(got), 0xFF);
        }
    }
}

// A translucent backdrop over a patterned control (so the shadow meets pixels of several
// colours), holding a card whose height and the colour underneath can be chosen.
std::string dialogScene(int cardHeight, const std::string& underColour) {
    return "<Label name='under' float='true' pos='0,0,0,0' width='200' height='100' "
           "bkcolor='" +
           underColour +
           "' text='Wq' textcolor='#FFF0E0D0'/>"
           "<DialogBackdrop name='backdrop' float='true' pos='0,0,0,0' width='200' "
           "height='100' bkcolor='#701D193D' inset='50,10,50,0'>"
           "<DialogPanel name='dialogPanel' height='" +
           std::to_string(cardHeight) + "'/></DialogBackdrop>";
}

// Each case paints twice so the backdrop replays its kept shadow, then makes one change; the next
// frame must equal a new window built directly in the changed state, and a further paint must
// replay the new shadow and still match.
TEST(DialogControls, KeptShadowAlwaysEqualsAFreshPaint) {
    struct Case {
        const char* what;
        std::function<void(Scene&)> change;
        int cardHeight;  // of the fresh window painted for comparison
        const char* under;
        int dpi;
    };
    const Case kCases[] = {
        {"painted again", [](Scene&) {}, 40, "#FFC08040", 96},
        {"card resized", [](Scene& s) { s.c("dialogPanel").setFixedHeight(30); }, 30, "#FFC08040",
         96},
        {"pixels under the shadow changed", [](Scene& s) { s.c("under").setBkColor(0xFF4080C0); },
         40, "#FF4080C0", 96},
        {"new DPI", [](Scene& s) { s.window.setDpi(144); }, 40, "#FFC08040", 144},
    };
    for (const Case& c : kCases) {
        Scene s(dialogScene(40, "#FFC08040"));
        auto& backdrop = static_cast<DialogBackdrop&>(s.c("backdrop"));
        s.frame();
        s.frame();
        EXPECT_TRUE(backdrop.shadowReplayed()) << c.what;  // the memo is really used
        c.change(s);
        kit::Frame changed = s.frame();
        Scene fresh(dialogScene(c.cardHeight, c.under), c.dpi);
        EXPECT_TRUE(sameFrames(changed, fresh.frame())) << c.what;
        // Painting again over unchanged pixels replays the new shadow, still unchanged.
        EXPECT_TRUE(sameFrames(s.frame(), fresh.frame())) << c.what;
        EXPECT_TRUE(backdrop.shadowReplayed()) << c.what;
    }
}

// Only the given area is invalidated before the render, yet the whole frame must equal a full
// paint of a new window; the second area crosses both the shadow's edge and the card's.
TEST(DialogControls, PartialRepaintOfTheDialogEqualsAFullOne) {
    Scene s(dialogScene(40, "#FFC08040"));
    s.frame();
    // A small area inside the card and one across the shadow's edge and the card's.
    for (kit::Rect part : {kit::Rect{90, 30, 110, 40}, kit::Rect{20, 40, 70, 90}}) {
        s.window.invalidate(part);
        kit::Frame partial = s.host.render();
        Scene fresh(dialogScene(40, "#FFC08040"));
        EXPECT_TRUE(sameFrames(partial, fresh.frame()))
            << part.left << "," << part.top << " " << part.right << "," << part.bottom;
    }
}

// onLayeredPaint shapes only layered windows: a plain window gets false and keeps its corner
// pixel, a layered one with no paint rectangle gets false, and with a rectangle it gets true and a
// transparent top-left pixel.
TEST(LayeredPaint, OnlyLayeredWindowsWithAFrameAreMasked) {
    Scene s("");  // a window that is not layered
    ASSERT_FALSE(s.window.isLayered());
    CornerMask mask;
    kit::Rect all{0, 0, 200, 100};
    kit::Frame frame = s.frame();
    kit::Message m;
    m.id = kit::kLayeredPaintMessage;
    m.paintRect = &all;
    m.frame = &frame;
    EXPECT_FALSE(onLayeredPaint(mask, s.window, m));
    EXPECT_EQ(s.frame().pixel(0, 0), kBackground);

    // The same root container, but the window is 200 x 100 and marked layered through the layout's
    // window attributes.
    kittest::TestSkin skin({{"Layout.xml", kittest::layout("<Container bkcolor='#FF102030'/>",
                                                           "size=\"200,100\" layered=\"true\"")}});
    ControlsWindow layered(*skin.skin);
    hosts::HeadlessHost host;
    ASSERT_TRUE(host.open(layered));
    frame = host.render();
    m.frame = &frame;
    m.paintRect = nullptr;
    EXPECT_FALSE(onLayeredPaint(mask, layered, m));
    m.paintRect = &all;
    EXPECT_TRUE(onLayeredPaint(mask, layered, m));
    EXPECT_EQ(kit::alphaOf(frame.pixel(0, 0)), 0);
    // A default frame holds nothing to shape, yet the message still counts as handled.
    kit::Frame empty;
    m.frame = &empty;
    EXPECT_TRUE(onLayeredPaint(mask, layered, m));  // nothing to shape, still handled
}

}  // namespace
}  // namespace ui
