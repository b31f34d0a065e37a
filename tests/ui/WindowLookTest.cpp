// The main window's look, built from the linked skin package through the headless host:
// the control catalogue after the build, the figures the layout fixes, and pixels of the
// rendered frame (corner mask, round button ends, the update dot, the dialog's shadow).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "LookTestWindow.h"
#include "hosts/HeadlessHost.h"
#include "kit/Button.h"
#include "kit/Frame.h"
#include "kit/Graphics.h"
#include "kit/ImageDescription.h"
#include "kit/Label.h"
#include "kit/Values.h"
#include "kit/XmlDocument.h"
#include "ui/EmbeddedSkin.h"
#include "ui/controls/SmoothButton.h"

namespace ui {
namespace {

kit::Skin& sharedSkin() {
    static std::unique_ptr<kit::Skin> skin = loadSkinPackage();
    return *skin;
}

// A headless host that keeps the icon the window hands it.
class IconHost : public hosts::HeadlessHost {
public:
    void setIcon(std::span<const kit::IconImage> images) override {
        iconSizes.clear();
        for (const kit::IconImage& image : images)
            iconSizes.push_back(image.size);
    }
    std::vector<int> iconSizes;
};

// The window built and rendered once at `dpi`.
struct BuiltWindow {
    IconHost host;
    uitest::LookTestWindow window{sharedSkin()};

    explicit BuiltWindow(int dpi = 96) {
        host.setDisplayDpi(dpi);
        kit::LoadError error;
        created = host.open(window, &error);
        EXPECT_TRUE(created) << error.describe();
        host.render();
    }
    kit::Control& control(std::string_view name) {
        kit::Control* c = window.findControl(name);
        EXPECT_NE(c, nullptr) << name;
        static kit::Control none;
        return c != nullptr ? *c : none;
    }
    const kit::Frame& frame() { return host.render(); }

    bool created = false;
};

std::uint8_t alphaAt(const kit::Frame& f, int x, int y) {
    return kit::alphaOf(f.pixel(x, y));
}

// ---- The catalogue --------------------------------------------------------------------

// What the built control answers for one written attribute; nullopt for attributes
// that are not compared here.
std::optional<std::string> builtValue(kit::Control& c, std::string_view key) {
    auto str = [](auto v) { return std::to_string(v); };
    auto rect = [](const kit::Rect& r) {
        return std::to_string(r.left) + "," + std::to_string(r.top) + "," +
               std::to_string(r.right) + "," + std::to_string(r.bottom);
    };
    kit::Label* label = c.asLabel();
    kit::Button* button = c.asButton();
    if (key == "width")
        return str(c.fixedWidth());
    if (key == "height")
        return str(c.fixedHeight());
    if (key == "minwidth")
        return str(c.minWidth());
    if (key == "padding")
        return rect(c.padding());
    if (key == "text")
        return c.text();
    if (key == "userdata")
        return c.userData();
    if (key == "resourcetext")
        return str(c.isResourceText());
    if (key == "visible")
        return str(c.isVisible());
    if (key == "mouse")
        return str(c.isMouseEnabled());
    if (key == "float")
        return str(c.isFloat());
    if (key == "bkcolor")
        return str(c.bkColor());
    if (key == "bkimage")
        return c.bkImage();
    if (key == "foreimage")
        return c.foreImage();
    if (key == "bordercolor")
        return str(c.borderColor());
    if (key == "bordersize")
        return str(c.borderSize());
    if (key == "bottombordersize")
        return str(c.bottomBorderSize());
    if (key == "borderround")
        return str(c.borderRound().width) + "," + str(c.borderRound().height);
    if (key == "cursor")
        return str(c.cursor() == kit::Cursor::Hand);
    if (label != nullptr) {
        if (key == "font")
            return str(label->font());
        if (key == "textcolor")
            return str(label->textColor());
        if (key == "textpadding")
            return rect(label->textPadding());
        if (key == "autocalcwidth")
            return str(label->autoCalcWidth());
        if (key == "endellipsis")
            return str(label->endEllipsis());
        if (key == "wordbreak")
            return str(label->wordBreak());
        if (key == "showhtml")
            return str(label->showHtml());
        if (key == "align")
            return str(static_cast<int>(label->align()));
    }
    if (button != nullptr) {
        if (key == "hotbkcolor")
            return str(button->hotBkColor());
        if (key == "pushedbkcolor")
            return str(button->pushedBkColor());
        if (key == "disabledbkcolor")
            return str(button->disabledBkColor());
    }
    return std::nullopt;
}

// The same, from the value as written in the layout (at 100 %).
std::string writtenValue(std::string_view key, std::string_view value) {
    auto str = [](auto v) { return std::to_string(v); };
    if (key == "padding" || key == "textpadding") {
        kit::Rect r = kit::parseRect(value).value_or(kit::Rect{});
        return str(r.left) + "," + str(r.top) + "," + str(r.right) + "," + str(r.bottom);
    }
    if (key == "borderround") {
        kit::Size s = kit::parseSize(value).value_or(kit::Size{});
        return str(s.width) + "," + str(s.height);
    }
    if (key == "resourcetext" || key == "visible" || key == "mouse" || key == "float" ||
        key == "autocalcwidth" || key == "endellipsis" || key == "wordbreak" || key == "showhtml") {
        return str(kit::parseBool(value).value_or(false));
    }
    if (key.find("color") != std::string_view::npos) {
        return str(kit::parseColor(value).value_or(0));
    }
    if (key == "cursor") {
        return str(value == "hand");
    }
    if (key == "align") {
        return str(static_cast<int>(value == "center"  ? kit::TextAlign::Center
                                    : value == "right" ? kit::TextAlign::Right
                                                       : kit::TextAlign::Left));
    }
    if (key == "text" || key == "userdata" || key == "bkimage" || key == "foreimage") {
        return std::string(value);
    }
    return str(kit::parseInt(value).value_or(0));
}

TEST(WindowCatalogue, EveryNamedControlHasItsClassAndWrittenAttributes) {
    BuiltWindow w;
    ASSERT_TRUE(w.created);
    auto bytes = sharedSkin().package().read(kLayoutFile);
    ASSERT_TRUE(bytes);
    kit::XmlDocument doc;
    ASSERT_TRUE(doc.parse(*bytes));
    std::vector<const kit::XmlElement*> elements;
    auto collect = [&](auto&& self, const kit::XmlElement& element) -> void {
        elements.push_back(&element);
        for (const kit::XmlElement* child : element.children()) {
            self(self, *child);
        }
    };
    collect(collect, *doc.root());

    const std::map<std::string, std::string> kClassOfTag = {
        {"HoverLinkButton", "FadeButton"},
        {"FadeButton", "FadeButton"},
        {"SmoothButton", "SmoothButton"},
        {"CodeLabel", "CodeLabel"},
        {"DialogPanel", "DialogPanel"},
        {"DialogBackdrop", "DialogBackdrop"},
        {"Container", "Container"},
        {"VerticalLayout", "VerticalLayout"},
        {"HorizontalLayout", "HorizontalLayout"},
        {"Control", "Control"},
        {"Label", "Label"}};
    std::set<std::string> seen;
    int compared = 0;
    for (const kit::XmlElement* element : elements) {
        const std::string& tag = element->name();
        if (!element->hasAttribute("name") || tag == "Font" || tag == "Style" || tag == "Default" ||
            tag == "Window") {
            continue;
        }
        std::string name(element->attribute("name"));
        SCOPED_TRACE(name);
        EXPECT_TRUE(seen.insert(name).second) << "name used twice";
        kit::Control* control = w.window.findControl(name);
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(kClassOfTag.count(tag)) << tag;
        EXPECT_EQ(control->className(), kClassOfTag.at(tag));

        // Attributes written after a `style` that sets them again keep the written
        // value; those before it are overridden by the style.
        const std::vector<kit::XmlElement::Attribute>& attributes = element->attributes();
        for (std::size_t i = 0; i < attributes.size(); ++i) {
            const std::string& key = attributes[i].name;
            bool overridden = false;
            for (std::size_t j = i + 1; j < attributes.size(); ++j) {
                if (attributes[j].name != "style")
                    continue;
                const std::string* list = w.window.style(attributes[j].value);
                if (list == nullptr)
                    continue;
                for (const auto& [k, v] : kit::parseAttributeList(*list)) {
                    overridden = overridden || k == key;
                }
            }
            std::optional<std::string> built = builtValue(*control, key);
            if (overridden || !built)
                continue;
            EXPECT_EQ(*built, writtenValue(key, attributes[i].value)) << key;
            ++compared;
        }
    }
    EXPECT_GE(seen.size(), 85U);  // the four accelerator rows alone name 40 controls
    EXPECT_GT(compared, 300);
}

TEST(WindowCatalogue, UnknownTagsAndCaseVariantsYieldNoControl) {
    for (std::string_view tag : {"Hoverlinkbutton", "smoothbutton", "Button2", ""}) {
        EXPECT_EQ(createCustomControl(tag), nullptr) << tag;
    }
    EXPECT_EQ(createCustomControl("HoverLinkButton")->className(), "FadeButton");
}

// ---- Figures the layout fixes ---------------------------------------------------------

TEST(WindowFigures, SizeToastFontsAndBorders) {
    BuiltWindow w;
    EXPECT_EQ(w.window.clientSize(), (kit::Size{960, 640}));
    EXPECT_EQ(w.host.size(), (kit::Size{960, 640}));
    EXPECT_EQ(w.window.dpiUsed, 96);
    EXPECT_EQ(w.host.iconSizes, (std::vector<int>{256, 128, 64, 48, 32, 24, 16}));
    EXPECT_TRUE(w.window.isLayered());
    EXPECT_EQ(w.window.captionRect().bottom, 49);

    kit::Control& toast = w.control("floating_text");
    EXPECT_FALSE(toast.isVisible());
    toast.setVisible(true);
    w.window.updateLayout();
    EXPECT_EQ(toast.pos(), (kit::Rect{270, 290, 690, 336}));

    // font="1" before style="primary" loses to the style's font 0.
    const kit::FontTable& fonts = w.window.fonts();
    EXPECT_EQ(fonts.resolve(w.control("dialogLater").asLabel()->font()).size, 12);
    EXPECT_EQ(fonts.resolve(w.control("dialogUpdate").asLabel()->font()).size, 14);
    EXPECT_EQ(fonts.resolve(w.control("dialogConfirm").asLabel()->font()).size, 14);
    EXPECT_EQ(fonts.resolve(toast.asLabel()->font()).size, 12);  // font 112 is undeclared

    for (std::string_view name : {"steam", "quilla"}) {
        EXPECT_EQ(w.control(name).borderSize(), 0) << name;
    }
    EXPECT_EQ(w.control("browse").borderSize(), 1);  // the outline style's border
    EXPECT_EQ(w.control("translate").borderRound(), (kit::Size{48, 48}));
    EXPECT_EQ(w.control("translate").pos().height(), 40);
}

TEST(WindowFigures, At144DpiEverythingScalesByOneAndAHalf) {
    BuiltWindow w(144);
    EXPECT_EQ(w.window.scale(), 150);
    EXPECT_EQ(w.window.clientSize(), (kit::Size{1440, 960}));
    EXPECT_EQ(w.host.size(), (kit::Size{1440, 960}));
    EXPECT_EQ(w.window.cornerMask.radius(), 18);
    kit::Control& toast = w.control("floating_text");
    toast.setVisible(true);
    w.window.updateLayout();
    EXPECT_EQ(toast.pos(), (kit::Rect{405, 435, 1035, 504}));
    EXPECT_EQ(alphaAt(w.frame(), 1439, 959), 0);
}

// ---- Pixels ---------------------------------------------------------------------------

// The radius-12 coverage table counted row by row of samples: in sample row k of pixel
// row i the samples inside the circle are those with |dx| <= sqrt(r^2 - dy^2).
int expectedCoverage(int r, int i, int j) {
    int count = 0;
    for (int k = 0; k < 8; ++k) {
        double dy = i + (k + 0.5) / 8.0 - r;
        double room = static_cast<double>(r) * r - dy * dy;
        if (room < 0)
            continue;
        double reach = std::sqrt(room);  // inside when dx >= -reach (dx is negative here)
        for (int l = 0; l < 8; ++l) {
            double dx = j + (l + 0.5) / 8.0 - r;
            count += dx >= -reach ? 1 : 0;
        }
    }
    return (count * 255 + 32) / 64;
}

TEST(WindowPixels, CornersFollowTheCoverageTableOfRadius12) {
    BuiltWindow w;
    const kit::Frame& f = w.frame();
    ASSERT_EQ(w.window.cornerMask.radius(), 12);
    int partial = 0;
    for (int i = 0; i < 12; ++i) {
        for (int j = 0; j < 12; ++j) {
            int c = expectedCoverage(12, i, j);
            int want = c == 255 ? 255 : c;  // full coverage: untouched, opaque background
            SCOPED_TRACE("row " + std::to_string(i) + " column " + std::to_string(j));
            EXPECT_EQ(w.window.cornerMask.coverage()[i * 12 + j], c);
            EXPECT_EQ(alphaAt(f, j, i), want);
            EXPECT_EQ(alphaAt(f, 959 - j, i), want);
            EXPECT_EQ(alphaAt(f, j, 639 - i), want);
            EXPECT_EQ(alphaAt(f, 959 - j, 639 - i), want);
            partial += (c != 0 && c != 255) ? 1 : 0;
        }
    }
    EXPECT_EQ(alphaAt(f, 0, 0), 0);
    EXPECT_GT(partial, 12);  // an anti-aliased arc, not a staircase
}

TEST(WindowPixels, RepaintInTheMiddleLeavesCornersAloneAndCornerRepaintMasksAgain) {
    BuiltWindow w;
    w.window.invalidate({400, 300, 420, 320});
    const kit::Frame& f = w.frame();
    EXPECT_EQ(w.window.lastPaintRect(), (kit::Rect{400, 300, 420, 320}));
    EXPECT_EQ(alphaAt(f, 0, 0), 0);
    w.window.invalidate({0, 0, 30, 30});
    w.frame();
    EXPECT_EQ(alphaAt(f, 0, 0), 0);
    EXPECT_EQ(alphaAt(f, 11, 0), expectedCoverage(12, 0, 11));
}

TEST(WindowPixels, TranslateButtonHasRoundEnds) {
    BuiltWindow w;
    const kit::Frame& f = w.frame();
    kit::Rect r = w.control("translate").pos();
    const kit::Color kPrimary = 0xFF7656FF;
    EXPECT_EQ(f.pixel(r.left + 20, r.top + 20), kPrimary);  // inside the left end
    EXPECT_EQ(f.pixel(r.right - 21, r.top + 20), kPrimary);
    // A 12-pixel corner would cover (2, 3); the 48 x 40 ellipse leaves it outside.
    for (kit::Point p : {kit::Point{r.left + 2, r.top + 3}, kit::Point{r.right - 3, r.top + 3},
                         kit::Point{r.left + 2, r.bottom - 4}}) {
        EXPECT_NE(f.pixel(p.x, p.y), kPrimary) << p.x << "," << p.y;
    }
}

struct Rgba {
    double r, g, b, a;
};
Rgba unpack(std::uint32_t p) {
    return {static_cast<double>(kit::redOf(p)), static_cast<double>(kit::greenOf(p)),
            static_cast<double>(kit::blueOf(p)), static_cast<double>(kit::alphaOf(p))};
}

TEST(WindowPixels, UpdateDotIsACircleOfItsColour) {
    BuiltWindow w;
    kit::Control& dot = w.control("updateDot");
    dot.setVisible(true);
    dot.setBkColor(0);
    w.window.invalidate();
    w.window.updateLayout();
    std::vector<std::uint32_t> before;
    kit::Rect r = dot.pos();
    ASSERT_EQ(r.width(), 8);
    ASSERT_EQ(r.height(), 8);
    kit::Rect around{r.left - 2, r.top - 2, r.right + 2, r.bottom + 2};
    for (int y = around.top; y < around.bottom; ++y)
        for (int x = around.left; x < around.right; ++x)
            before.push_back(w.frame().pixel(x, y));
    dot.setBkColor(0x99FF3030);
    const kit::Frame& f = w.frame();

    std::size_t n = 0;
    for (int y = around.top; y < around.bottom; ++y) {
        for (int x = around.left; x < around.right; ++x, ++n) {
            int dx = x - r.left;
            int dy = y - r.top;
            bool outsideSquare = !r.contains({x, y});
            bool squareCorner = (dx == 0 || dx == 7) && (dy == 0 || dy == 7);
            if (outsideSquare || squareCorner) {
                EXPECT_EQ(f.pixel(x, y), before[n]) << dx << "," << dy;
            }
            bool centre = (dx == 3 || dx == 4) && (dy == 3 || dy == 4);
            if (centre) {  // fully covered: 60 % of the red over what was there
                Rgba b = unpack(before[n]);
                Rgba got = unpack(f.pixel(x, y));
                double a = 0x99 / 255.0;
                EXPECT_NEAR(got.r, 0xFF * a + b.r * (1 - a), 2.0);
                EXPECT_NEAR(got.g, 0x30 * a + b.g * (1 - a), 2.0);
                EXPECT_NEAR(got.b, 0x30 * a + b.b * (1 - a), 2.0);
            }
        }
    }
    // The share of each pixel that the dot covers, from the red it added over what was
    // there, is symmetric like a circle's: mirrored and transposed points agree.
    auto covered = [&](int dx, int dy) {
        std::size_t i = static_cast<std::size_t>((dy + 2) * around.width() + dx + 2);
        double was = unpack(before[i]).r;
        double added = unpack(f.pixel(r.left + dx, r.top + dy)).r - was;
        return added / ((0x99 / 255.0) * (255.0 - was));
    };
    for (int dy = 0; dy < 8; ++dy) {
        for (int dx = 0; dx < 8; ++dx) {
            EXPECT_NEAR(covered(dx, dy), covered(7 - dx, dy), 0.05) << dx << "," << dy;
            EXPECT_NEAR(covered(dx, dy), covered(dy, dx), 0.05) << dx << "," << dy;
        }
    }
    EXPECT_NEAR(covered(3, 3), 1.0, 0.02);
    EXPECT_GT(covered(0, 3), 0.8);  // the arc reaches the square's edge midpoints
    EXPECT_GT(covered(0, 2), 0.3);  // and cuts the pixels beside them
    EXPECT_LT(covered(0, 2), 0.9);
    EXPECT_EQ(covered(0, 0), 0.0);
}

// The shadow under the card: the difference between the frame with the backdrop finding
// its panel and the frame without (the panel renamed).
class DialogShadow : public ::testing::Test {
protected:
    void SetUp() override {
        w.control("serviceModal").setVisible(true);
        w.window.invalidate();
    }
    // How much the shadow changes the pixel at (x, y): the sum of the channel
    // differences (the shadow's colour is close to the backdrop's, so it is small).
    double shadowAt(int x, int y) {
        kit::Control& panel = w.control("dialogPanel");
        w.window.invalidate();
        Rgba with = unpack(w.frame().pixel(x, y));
        panel.setName("dialogPanelAway");
        w.window.invalidate();
        Rgba without = unpack(w.frame().pixel(x, y));
        panel.setName("dialogPanel");
        return std::abs(with.r - without.r) + std::abs(with.g - without.g) +
               std::abs(with.b - without.b);
    }

    BuiltWindow w;
};

TEST_F(DialogShadow, FollowsTheCardWhenTheDialogRowIsMadeLower) {
    kit::Control& panel = w.control("dialogPanel");
    w.window.updateLayout();
    kit::Rect tall = panel.pos();
    ASSERT_EQ(tall.height(), 308);
    int x = (tall.left + tall.right) / 2;
    // Just below the card the layers near the card overlap; beyond 28 + 60 pixels none.
    EXPECT_GT(shadowAt(x, tall.bottom + 10), 3.0);
    EXPECT_GT(shadowAt(x, tall.bottom + 40), 1.0);
    EXPECT_EQ(shadowAt(x, tall.bottom + 28 + 62), 0.0);
    EXPECT_GT(shadowAt(tall.left - 20, tall.top + 100), 1.0);  // it spreads sideways too

    w.control("dialogRow").setFixedHeight(208);
    w.window.updateLayout();
    kit::Rect low = panel.pos();
    ASSERT_EQ(low.height(), 208);
    EXPECT_EQ(low.bottom, tall.bottom - 50);  // the row stays centred by its spacers
    EXPECT_GT(shadowAt(x, low.bottom + 10), 3.0);
    EXPECT_EQ(shadowAt(x, tall.bottom + 40), 0.0);  // inside the old shadow, beyond the new
}

// ---- Keyboard focus -----------------------------------------------------------------

TEST(WindowFocus, TabReachesEveryButtonInReadingOrderAndEachShowsItsFocus) {
    const std::vector<std::string> kOrder = {
        "minbtn", "closebtn",  "website", "steam",     "quilla",    "gamePath", "browse",
        "detect", "translate", "update",  "copy0",     "tutorial0", "copy1",    "tutorial1",
        "copy2",  "tutorial2", "copy3",   "tutorial3", "more"};
    for (int dpi : {96, 192}) {
        SCOPED_TRACE(dpi);
        BuiltWindow w(dpi);
        w.window.invalidate();
        const kit::Frame& plain = w.frame();
        const int width = plain.width;
        std::vector<std::uint32_t> before;
        for (int y = 0; y < plain.height; ++y)
            for (int x = 0; x < width; ++x)
                before.push_back(plain.pixel(x, y));
        std::vector<std::string> walked;
        for (std::size_t i = 0; i <= kOrder.size(); ++i) {
            w.host.key(kit::kKeyTab);
            kit::Control* focused = w.window.focusedControl();
            ASSERT_NE(focused, nullptr);
            walked.push_back(focused->name());
            // The focused control's pixels differ from the unfocused look all along its
            // edges, at least as many as its perimeter.
            const kit::Frame& f = w.frame();
            const kit::Rect r = focused->pos();
            int changed = 0;
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x)
                    changed += f.pixel(x, y) != before[static_cast<std::size_t>(y * width + x)];
            EXPECT_GE(changed, r.width() + r.height()) << focused->name();
        }
        std::vector<std::string> expected = kOrder;
        expected.push_back(kOrder.front());  // and round again
        EXPECT_EQ(walked, expected);
    }
}

// ---- Text against the focus ring and its neighbours ------------------------------------

// The pixels `control`'s text covers (after `text` is set, when given): the frame with
// the text drawn against the frame with it drawn transparent, as a set of (x, y). The
// layout stays as it is.
std::set<std::pair<int, int>> inkOf(BuiltWindow& w, kit::Control& control,
                                    std::optional<std::string> text = std::nullopt) {
    kit::Label* label = control.asLabel();
    EXPECT_NE(label, nullptr);
    if (label == nullptr)
        return {};
    if (text) {
        control.setResourceText(false);
        control.setText(*text);
    }
    w.window.invalidate();
    const kit::Frame& shown = w.frame();
    std::vector<std::uint32_t> before;
    for (int y = 0; y < shown.height; ++y)
        for (int x = 0; x < shown.width; ++x)
            before.push_back(shown.pixel(x, y));
    const kit::Color color = label->textColor();
    label->setTextColor(0);
    w.window.invalidate();
    const kit::Frame& f = w.frame();
    std::set<std::pair<int, int>> ink;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            if (f.pixel(x, y) != before[static_cast<std::size_t>(y * f.width + x)])
                ink.insert({x, y});
    label->setTextColor(color);
    return ink;
}

// The pixels the control's focus ring covers, drawn alone as the kit draws it.
std::set<std::pair<int, int>> ringOf(BuiltWindow& w, const kit::Control& control) {
    const double width = std::max(1, w.window.scaled(kit::Control::kFocusRingWidth));
    std::unique_ptr<kit::FrameBuffer> buffer = kit::graphics().createFrame(w.window.clientSize());
    EXPECT_NE(buffer, nullptr);
    if (!buffer)
        return {};
    {
        std::unique_ptr<kit::Canvas> canvas = buffer->canvas();
        canvas->setAntialias(kit::Antialias::Good);
        kit::StrokeStyle pen;
        pen.width = width;
        canvas->stroke(control.focusRing(width), 0xFFFFFFFF, pen);
    }
    std::set<std::pair<int, int>> ring;
    const kit::Frame& f = buffer->frame();
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            if (kit::alphaOf(f.pixel(x, y)) != 0)
                ring.insert({x, y});
    return ring;
}

TEST(WindowFocus, TheFocusRingNeverCoversAButtonsText) {
    for (int dpi : {96, 192}) {
        SCOPED_TRACE(dpi);
        BuiltWindow w(dpi);
        std::vector<kit::Control*> stops;
        for (std::size_t i = 0; i < 19; ++i) {
            w.host.key(kit::kKeyTab);
            ASSERT_NE(w.window.focusedControl(), nullptr);
            stops.push_back(w.window.focusedControl());
        }
        w.window.setFocus(nullptr);  // the text as it is seen without the ring over it
        int checked = 0;
        for (kit::Control* stop : stops) {
            SCOPED_TRACE(stop->name());
            if (stop->displayText().empty())
                continue;  // the title bar's image buttons
            const std::set<std::pair<int, int>> ink = inkOf(w, *stop);
            ASSERT_FALSE(ink.empty());
            const std::set<std::pair<int, int>> ring = ringOf(w, *stop);
            ASSERT_FALSE(ring.empty());
            int covered = 0;
            for (const auto& p : ink)
                covered += ring.count(p) ? 1 : 0;
            EXPECT_EQ(covered, 0);
            ++checked;
        }
        EXPECT_GE(checked, 15);  // every button with a text, the links and the path field
    }
}

TEST(AcceleratorRows, CopyAndTutorialSitOnTheMiddleOfTheirCodeField) {
    for (int dpi : {96, 144, 192}) {
        BuiltWindow w(dpi);
        for (int row = 0; row < 4; ++row) {
            const std::string i = std::to_string(row);
            const kit::Rect code = w.control("code" + i).pos();
            for (const std::string& name : {"copy" + i, "tutorial" + i}) {
                SCOPED_TRACE(name + " at " + std::to_string(dpi) + " dpi");
                const kit::Rect button = w.control(name).pos();
                ASSERT_FALSE(button.empty());
                // Centres compared in half pixels: an odd difference of heights leaves half
                // a pixel over, never more.
                EXPECT_LE(std::abs((button.top + button.bottom) - (code.top + code.bottom)), 1);
            }
        }
    }
}

TEST(AcceleratorRows, LongNamesAndCodesEndInAnEllipsisBeforeTheirNeighbours) {
    const std::string kName = "Aurora Network 极光网络加速器·国际服专线 超长名称";
    const std::string kCode = "AURORA-2025-VESK2-国际服-7D01-EXTRA-LONG-CODE";
    for (int dpi : {96, 192}) {
        SCOPED_TRACE(dpi);
        BuiltWindow w(dpi);
        w.control("boosterRow0").setVisible(true);
        w.control("duration0").setText("30 天");
        w.window.updateLayout();
        struct Field {
            const char* name;
            std::string text;
        };
        for (const Field& field : {Field{"booster0", kName}, Field{"code0", kCode}}) {
            SCOPED_TRACE(field.name);
            kit::Control& c = w.control(field.name);
            const std::set<std::pair<int, int>> ink = inkOf(w, c, field.text);
            ASSERT_FALSE(ink.empty());
            // Inside the text box, clear of its end: a glyph cut by the box's edge would
            // reach its last column.
            const kit::Rect box = c.pos().deflated(c.asLabel()->textPadding());
            int rightmost = 0;
            for (const auto& [x, y] : ink) {
                EXPECT_TRUE(box.contains({x, y})) << x << "," << y;
                rightmost = std::max(rightmost, x);
            }
            EXPECT_LT(rightmost, box.right - 1);
            EXPECT_GT(rightmost, box.right - w.window.scaled(24));  // the room is used
        }
        // The name never reaches the duration.
        EXPECT_LE(w.control("booster0").pos().right, w.control("duration0").pos().left);
    }
}

TEST(PathField, ALongPathKeepsItsEndVisible) {
    // Two long paths that differ only in their last folder, and two that differ only in
    // the middle: the field tells the first pair apart, and shows the second alike.
    const std::string kStart = "D:\\QUILLA Games\\库\\";
    const std::string kMiddle = "正式服 SteamLibrary\\steamapps\\common\\";
    const std::string kOtherMiddle = "测试服 SteamLibrary\\steamapps\\common\\";
    const std::string kEnd = "苍澜之冠 国际服 客户端\\游戏本体\\";
    for (int dpi : {96, 192}) {
        SCOPED_TRACE(dpi);
        BuiltWindow w(dpi);
        kit::Control& field = w.control("gamePath");
        const kit::Rect box = field.pos();
        auto pixels = [&](const std::string& path) {
            std::set<std::pair<int, int>> ink = inkOf(w, field, path);
            EXPECT_FALSE(ink.empty());
            for (const auto& [x, y] : ink)
                EXPECT_TRUE(box.contains({x, y})) << x << "," << y;
            return ink;
        };
        const auto a = pixels(kStart + kMiddle + kEnd + "VESK2");
        const auto b = pixels(kStart + kMiddle + kEnd + "VESK3");
        const auto c = pixels(kStart + kOtherMiddle + kEnd + "VESK2");
        EXPECT_NE(a, b);  // the end shows
        EXPECT_EQ(a, c);  // the middle is left out
    }
}

// ---- The website row ----------------------------------------------------------------

// The website button's text with `host` in place of the release's host.
std::string websiteTextWithHost(const kit::Control& website, const std::string& host) {
    std::string text(website.displayText());
    const std::string open = "{f 312}";
    std::size_t from = text.find(open);
    EXPECT_NE(from, std::string::npos) << text;
    if (from == std::string::npos)
        return text;
    from += open.size();
    return text.replace(from, text.find(' ', from) - from, host);
}

TEST(WebsiteRow, TheTextNeverRunsIntoTheShareMark) {
    struct Case {
        const char* what;
        std::string host;  // empty: the release's own
        bool fitted;       // ends before the mark instead of being centred
    };
    const Case kCases[] = {
        {"the release's host, centred as laid out", "", false},
        {"a host of 40 characters", "downloads.tools.a-rather-long-name.example", true},
        {"a host of 80 characters",
         "mirror-one.downloads.tools.a-rather-long-name.with.many.labels.example.org.test", true},
    };
    for (int dpi : {96, 192}) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(dpi) + " dpi");
            BuiltWindow w(dpi);
            auto& website = static_cast<SmoothButton&>(w.control("website"));
            const std::string shown(website.displayText());
            if (!c.host.empty()) {
                std::string text = websiteTextWithHost(website, c.host);
                website.setResourceText(false);
                website.setText(text);
            }
            // The same mark placed where the share mark goes, from a file that does not
            // exist: the frame then shows the text alone beside an empty place.
            std::string mark = website.foreImage();
            mark.replace(mark.find("share.svg"), 9, "nothing.svg");
            website.setForeImage(mark);
            std::optional<kit::ImageDescription> image = kit::ImageDescription::parse(mark);
            ASSERT_TRUE(image);
            const kit::Rect icon = image->visiblePart(website.pos(), w.window.scale());
            ASSERT_FALSE(icon.empty());

            SmoothButton::TextPlacement placement = website.textPlacement();
            EXPECT_EQ(placement.box.right < icon.left, c.fitted);
            if (c.host.empty()) {
                EXPECT_EQ(placement.text, shown);
                EXPECT_EQ(placement.align, kit::TextAlign::Center);
            }

            w.window.invalidate();
            const kit::Frame& f = w.frame();
            const kit::Color fill = website.asButton()->currentBkColor();
            // Nothing of the text in the mark's place or the gap before it...
            const int gap = w.window.scaled(SmoothButton::kImageGap);
            for (int y = icon.top; y < icon.bottom; ++y)
                for (int x = icon.left - gap; x < icon.right; ++x)
                    ASSERT_EQ(f.pixel(x, y), fill) << x << "," << y;
            // ...while the text is drawn up to near it.
            bool textNear = false;
            const int mid = (website.pos().top + website.pos().bottom) / 2;
            for (int x = icon.left - gap - w.window.scaled(12); x < icon.left - gap; ++x)
                textNear = textNear || f.pixel(x, mid) != fill || f.pixel(x, mid + 2) != fill;
            EXPECT_TRUE(textNear);
        }
    }
}

TEST(SmoothButtonText, TrailingSpaceIsTrimmedInsideClosingTags) {
    struct Case {
        const char* text;
        bool markup;
        const char* expected;
    };
    const Case kCases[] = {
        {"site  {c #C5B4FF}{f 312}host     {/f}{/c}", true, "site  {c #C5B4FF}{f 312}host{/f}{/c}"},
        {"host {/f} {/c}  ", true, "host{/f}{/c}"},
        {"host  ", false, "host"},
        {"host {/f}", false, "host {/f}"},  // without markup the braces are text
        {"host {/x}", true, "host {/x}"},   // not a closing tag
        {"   ", true, ""},
        {"", true, ""},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(SmoothButton::trimTrailingSpace(c.text, c.markup), c.expected) << c.text;
    }
}

}  // namespace
}  // namespace ui
