#include <gtest/gtest.h>

#include <functional>

#include "KitTestSupport.h"
#include "hosts/HeadlessHost.h"
#include "kit/BoxLayout.h"
#include "kit/Button.h"
#include "kit/Container.h"
#include "kit/Label.h"

namespace {

using kit::Rect;
using kittest::layout;
using kittest::RecordingWindow;
using kittest::TestSkin;

// One window built from one layout document, shown headless.
struct Built {
    TestSkin skin;
    RecordingWindow window;
    hosts::HeadlessHost host;
    bool ok = false;
    kit::LoadError error;

    explicit Built(const std::string& xml, std::map<std::string, std::string> extra = {})
        : skin([&] {
              extra["Layout.xml"] = xml;
              extra["languages/zh-cn.xml"] =
                  "<root><Text id='res_brand' value='苍澜之冠2'/></root>";
              return extra;
          }()),
          window(*skin.skin) {
        skin.skin->loadTextResources("languages/zh-cn.xml", "zh-cn");
        ok = host.open(window, &error);
        window.updateLayout();
    }
    kit::Control* operator[](const char* name) const { return window.findControl(name); }
};

const char* kDeclarations =
    "<Font id='0' name='Microsoft Yahei' size='12' default='true'/>"
    "<Font id='1' name='Microsoft Yahei' size='14'/>"
    "<Style name='primary' value='font=\"0\" cursor=\"hand\" bkcolor=\"#FF7656FF\" "
    "hotbkcolor=\"#FF8055EE\" borderround=\"12,12\"'/>"
    "<Style name='outline' value='bkcolor=\"#FF242047\" bordercolor=\"#FF514474\" "
    "bordersize=\"1\"'/>"
    "<Default name='Button' value='font=\"0\" textcolor=\"#FFF7F4FF\" cursor=\"hand\"'/>"
    "<Default name='Label' value='textcolor=\"#FFB7AECF\"'/>";

TEST(LayoutTest, AttributesApplyDefaultsThenDocumentOrderWithStylesInPlace) {
    Built b(
        layout("<VerticalLayout>"
               "<Button name='translate' style='primary' font='1' borderround='48,48'/>"
               "<Button name='later' font='1' style='primary' bkcolor='#14FFFFFF'/>"
               "<Button name='empty' style='' width='20'/>"
               "<Button name='quilla' style='outline' bordersize='0'/>"
               "<Button name='nostyle' style='nonexistent' textcolor='#FF010203'/>"
               "<Label name='toast' font='112' textcolor='#zz' bogus='1' width='12px'/>"
               "</VerticalLayout>",
               "size=\"200,300\"", kDeclarations));
    ASSERT_TRUE(b.ok) << b.error.describe();
    auto* translate = b["translate"]->asButton();
    EXPECT_EQ(translate->font(), 1);
    EXPECT_EQ(translate->borderRound(), (kit::Size{48, 48}));
    EXPECT_EQ(translate->bkColor(), 0xFF7656FFu);
    EXPECT_EQ(translate->textColor(), 0xFFF7F4FFu);  // from the tag default

    auto* later = b["later"]->asButton();
    EXPECT_EQ(later->font(), 0);  // the style, written after font="1", wins
    EXPECT_EQ(later->bkColor(), 0x14FFFFFFu);
    EXPECT_EQ(later->hotBkColor(), 0xFF8055EEu);

    auto* empty = b["empty"]->asButton();
    EXPECT_EQ(empty->cursor(), kit::Cursor::Hand);  // defaults still apply
    EXPECT_EQ(empty->bkColor(), 0u);

    auto* quilla = b["quilla"];
    EXPECT_EQ(quilla->borderColor(), 0xFF514474u);
    EXPECT_EQ(quilla->borderSize(), 0);

    EXPECT_EQ(b["nostyle"]->asLabel()->textColor(), 0xFF010203u);

    auto* toast = b["toast"]->asLabel();
    EXPECT_EQ(toast->textColor(), 0xFFB7AECFu);  // malformed colour ignored
    EXPECT_EQ(toast->fixedWidth(), 0);           // malformed number ignored
    EXPECT_FALSE(b.window.fonts().declared(112));
    EXPECT_EQ(b.window.fonts().resolve(112).size, 12);  // undeclared id: default font
}

TEST(LayoutTest, FactoryUnknownTagsAndTheContainerQuery) {
    Built b(
        layout("<VerticalLayout name='root'>"
               "<Custom name='mine' text='x'/>"
               "<Mystery name='gone'><Control name='lost'/></Mystery>"
               "<CustomBox name='box'><Control name='inner'/></CustomBox>"
               "<Label name='last'/>"
               "</VerticalLayout>"));
    ASSERT_TRUE(b.ok) << b.error.describe();
    EXPECT_TRUE(b.window.initialised);
    ASSERT_TRUE(b["mine"]);
    EXPECT_TRUE(b["mine"]->asLabel());
    EXPECT_FALSE(b["gone"]);
    EXPECT_FALSE(b["lost"]);
    kit::Container* root = b["root"]->asContainer();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->childCount(), 3);
    EXPECT_EQ(root->childAt(1)->name(), "box");
    EXPECT_EQ(root->childAt(3), nullptr);
    EXPECT_EQ(root->childAt(-1), nullptr);
    EXPECT_EQ(b["inner"]->parent(), b["box"]);
    EXPECT_FALSE(b["last"]->asContainer());
    EXPECT_FALSE(b.window.findControl("Mine"));  // names match exactly
}

TEST(LayoutTest, ResourceTextShowsTheEntryOrTheTextItself) {
    Built b(
        layout("<VerticalLayout>"
               "<Label name='brand' resourcetext='true' text='res_brand'/>"
               "<Label name='missing' resourcetext='true' text='res_nothing'/>"
               "<Label name='plain' text='res_brand'/>"
               "</VerticalLayout>"));
    ASSERT_TRUE(b.ok) << b.error.describe();
    EXPECT_EQ(b["brand"]->displayText(), "苍澜之冠2");
    EXPECT_EQ(b["missing"]->displayText(), "res_nothing");
    EXPECT_EQ(b["plain"]->displayText(), "res_brand");
}

TEST(LayoutTest, BuildFailuresSayWhatWasExpectedAndWhere) {
    struct Case {
        const char* what;
        std::string xml;
        const char* expectedInMessage;
        int line;
    };
    const Case cases[] = {
        {"empty file", "", "empty", 0},
        {"not well-formed", "<Window>\n<VerticalLayout>\n</Window>", "malformed", 3},
        {"wrong root", "<Dialog><Control/></Dialog>", "<Window>", 1},
        {"no control", "<Window size='10,10'>\n  <Font id='0' size='12'/>\n</Window>",
         "root control", 1},
        {"only unknown controls", "<Window><Mystery/></Window>", "root control", 1},
        {"text after the root", "<Window><Control/></Window>\nleft over", "outside the root", 2},
        {"text before the root", "left over<Window><Control/></Window>", "outside the root", 1},
        {"second root", "<Window><Control/></Window>\n<Window/>", "second root", 2},
        {"control character", "<Window><Control/>\n\x01</Window>", "control character", 2},
    };
    for (const Case& c : cases) {
        Built b(c.xml);
        EXPECT_FALSE(b.ok) << c.what;
        EXPECT_NE(b.error.message.find(c.expectedInMessage), std::string::npos)
            << c.what << ": " << b.error.describe();
        EXPECT_NE(b.error.message.find("Layout.xml"), std::string::npos) << c.what;
        if (c.line) {
            EXPECT_EQ(b.error.line, c.line) << c.what << ": " << b.error.describe();
            EXPECT_GT(b.error.column, 0) << c.what;
        }
        EXPECT_FALSE(b.window.root()) << c.what;
        EXPECT_FALSE(b.window.initialised) << c.what;
    }
    // A layout file the package does not hold.
    TestSkin skin(std::map<std::string, std::string>{{"Other.xml", "<Window/>"}});
    RecordingWindow window(*skin.skin);
    hosts::HeadlessHost host;
    kit::LoadError error;
    EXPECT_FALSE(host.open(window, &error));
    EXPECT_NE(error.message.find("Layout.xml"), std::string::npos);
}

TEST(LayoutTest, HostileDocumentsDoNotCrash) {
    // Deep nesting is cut at the builder's depth limit; nothing overflows the stack.
    std::string deep;
    for (int i = 0; i < 20000; ++i) {
        deep += "<VerticalLayout>";
    }
    deep += "<Label name='bottom'/>";
    for (int i = 0; i < 20000; ++i) {
        deep += "</VerticalLayout>";
    }
    Built nested(layout(deep));
    EXPECT_TRUE(nested.ok) << nested.error.describe();
    EXPECT_FALSE(nested["bottom"]);
    nested.host.render();

    // Invalid UTF-8, absurd sizes and numbers: built, drawn, no crash.
    Built odd(
        layout("<VerticalLayout>"
               "<Label text='\xff\xfe bad' textcolor='#FFFFFFFF' height='99999999'/>"
               "<Label text='x' font='0' width='-5' padding='-100,-100,-100,-100'/>"
               "</VerticalLayout>",
               "size=\"99999999,99999999\""));
    ASSERT_TRUE(odd.ok) << odd.error.describe();
    EXPECT_EQ(odd.window.clientSize(), (kit::Size{0, 0}));
    odd.host.render();
}

// Property checks over a laid-out tree: visible, non-floating children lie inside their
// parent; siblings in a box layout do not overlap; fixed sizes are kept; when a box
// layout shares free space, the children fill its inner main size exactly.
void checkProperties(const kit::Control& c, const std::string& where) {
    const kit::Container* box = c.asContainer();
    if (!box) {
        return;
    }
    const auto* layoutBox = dynamic_cast<const kit::BoxLayout*>(&c);
    std::vector<const kit::Control*> flow;
    for (int i = 0; i < box->childCount(); ++i) {
        const kit::Control* child = box->childAt(i);
        if (!child->isVisible()) {
            continue;
        }
        std::string name = where + "/" + child->name();
        if (!child->isFloat()) {
            flow.push_back(child);
            EXPECT_TRUE(c.pos().containsRect(child->pos()))
                << name << " leaves its parent " << where;
        }
        kit::Size wanted = child->estimateSize({});
        if (wanted.width > 0 && !child->isFloat()) {
            EXPECT_EQ(child->pos().width(), wanted.width) << name << " lost its width";
        }
        if (wanted.height > 0 && !child->isFloat()) {
            EXPECT_EQ(child->pos().height(), wanted.height) << name << " lost its height";
        }
        checkProperties(*child, name);
    }
    if (!layoutBox) {
        return;
    }
    bool horizontal = layoutBox->axis() == kit::Axis::Horizontal;
    bool shares = false;
    int used = 0;
    for (std::size_t i = 0; i < flow.size(); ++i) {
        const kit::Control* child = flow[i];
        kit::Size wanted = child->estimateSize({});
        shares = shares || (horizontal ? wanted.width : wanted.height) == 0;
        kit::Rect pad = child->padding();
        used += horizontal ? child->pos().width() + pad.left + pad.right
                           : child->pos().height() + pad.top + pad.bottom;
        for (std::size_t j = i + 1; j < flow.size(); ++j) {
            EXPECT_FALSE(child->pos().intersects(flow[j]->pos()))
                << where << ": " << child->name() << " overlaps " << flow[j]->name();
        }
    }
    if (shares && !flow.empty()) {
        used += layoutBox->childPadding() * static_cast<int>(flow.size() - 1);
        kit::Rect inner = c.pos().deflated(layoutBox->inset());
        EXPECT_EQ(used, horizontal ? inner.width() : inner.height())
            << where << ": shares do not add up";
    }
}

TEST(LayoutTest, BoxLayoutCases) {
    struct Expect {
        const char* name;
        Rect pos;
    };
    struct Case {
        const char* what;
        std::string control;
        std::vector<Expect> expected;
    };
    const Case cases[] = {
        {"fixed and shared widths with inset and childpadding",
         "<HorizontalLayout name='row' inset='10,5,10,5' childpadding='4'>"
         "<Control name='a' width='50'/><Control name='b'/><Control name='c'/>"
         "</HorizontalLayout>",
         {{"a", {10, 5, 60, 95}}, {"b", {64, 5, 125, 95}}, {"c", {129, 5, 190, 95}}}},
        {"padding is an outer margin",
         "<VerticalLayout><Control name='a' height='20' padding='5,6,7,8'/>"
         "<Control name='b'/></VerticalLayout>",
         {{"a", {5, 6, 193, 26}}, {"b", {0, 34, 200, 100}}}},
        {"children block centred, vcenter on the cross axis",
         "<HorizontalLayout childalign='center' childvalign='vcenter'>"
         "<Control name='a' width='40' height='20'/><Control name='b' width='60' height='10'/>"
         "</HorizontalLayout>",
         {{"a", {50, 40, 90, 60}}, {"b", {90, 45, 150, 55}}}},
        {"children block right",
         "<HorizontalLayout childalign='right'><Control name='a' width='40'/></HorizontalLayout>",
         {{"a", {160, 0, 200, 100}}}},
        {"vertical: childvalign on the main axis, childalign on the cross axis",
         "<VerticalLayout childvalign='vcenter' childalign='center'>"
         "<Control name='a' width='40' height='20'/></VerticalLayout>",
         {{"a", {80, 40, 120, 60}}}},
        {"hidden controls take no room",
         "<HorizontalLayout><Control name='a' width='50'/>"
         "<Control name='h' visible='false' width='70'/><Control name='b'/></HorizontalLayout>",
         {{"a", {0, 0, 50, 100}}, {"b", {50, 0, 200, 100}}}},
        {"float with pos; the rest ignores it",
         "<Container><Control name='f' float='true' pos='30,40,0,0' width='20' height='10'/>"
         "<Control name='fill'/></Container>",
         {{"f", {30, 40, 50, 50}}, {"fill", {0, 0, 200, 100}}}},
        {"float inside a box layout takes no room",
         "<HorizontalLayout inset='5,5,5,5'><Control name='f' float='true' pos='1,2,11,22'/>"
         "<Control name='a'/></HorizontalLayout>",
         {{"f", {6, 7, 16, 27}}, {"a", {5, 5, 195, 95}}}},
        {"minwidth raises a fixed width",
         "<HorizontalLayout><Control name='a' width='20' minwidth='54'/><Control name='b'/>"
         "</HorizontalLayout>",
         {{"a", {0, 0, 54, 100}}, {"b", {54, 0, 200, 100}}}},
        {"title bar: fixed logo and buttons, shared middle, vcenter",
         "<VerticalLayout><HorizontalLayout name='bar' height='49' inset='25,13,25,0' "
         "childvalign='vcenter'>"
         "<Control name='logo' width='36' height='36' padding='0,0,12,0'/>"
         "<VerticalLayout name='brand'><Label name='l1' height='18'/><Label name='l2' "
         "height='18'/></VerticalLayout>"
         "<Button name='min' width='20' height='20' padding='0,0,20,0'/>"
         "<Button name='close' width='20' height='20'/></HorizontalLayout>"
         "<Control name='rest'/></VerticalLayout>",
         {{"logo", {25, 13, 61, 49}},
          {"brand", {73, 13, 115, 49}},
          {"min", {115, 21, 135, 41}},
          {"close", {155, 21, 175, 41}},
          {"rest", {0, 49, 200, 100}}}},
    };
    for (const Case& c : cases) {
        Built b(layout(c.control));
        ASSERT_TRUE(b.ok) << c.what << ": " << b.error.describe();
        for (const Expect& e : c.expected) {
            ASSERT_TRUE(b[e.name]) << c.what << ": " << e.name;
            EXPECT_EQ(b[e.name]->pos(), e.pos) << c.what << ": " << e.name;
        }
        checkProperties(*b.window.root(), c.what);
    }
}

TEST(LayoutTest, BoxesOfTheLargestAcceptedNumbersKeepTheirChildrenInOrder) {
    // 600 children with the largest accepted size, paddings and gap, at twice the scale:
    // their running sum passes 2^31 many times over. The children still follow one another,
    // the first ones keep their exact places, and nothing is left to share.
    constexpr int kChildren = 600;
    constexpr int kLargest = 1'000'000;
    for (const std::string box : {"HorizontalLayout", "VerticalLayout"}) {
        std::string xml = "<" + box + " name='box' childpadding='1000000'>";
        for (int i = 0; i < kChildren; ++i) {
            xml +=
                "<Control width='1000000' height='1000000' "
                "padding='1000000,1000000,1000000,1000000'/>";
        }
        xml += "<Control name='rest'/></" + box + ">";
        Built b(layout(xml));
        ASSERT_TRUE(b.ok) << b.error.describe();
        b.window.setDpi(192);
        b.window.updateLayout();
        const bool horizontal = box == "HorizontalLayout";
        auto start = [&](const Rect& r) { return horizontal ? r.left : r.top; };
        auto end = [&](const Rect& r) { return horizontal ? r.right : r.bottom; };

        const kit::Container* parent = b["box"]->asContainer();
        ASSERT_EQ(parent->childCount(), kChildren + 1);
        const Rect first = parent->childAt(0)->pos();
        EXPECT_EQ(start(first), 2 * kLargest) << box;
        EXPECT_EQ(end(first), 4 * kLargest) << box;
        for (int i = 1; i < parent->childCount(); ++i) {
            const Rect previous = parent->childAt(i - 1)->pos();
            const Rect current = parent->childAt(i)->pos();
            ASSERT_GE(start(current), end(previous)) << box << ": child " << i;
            ASSERT_GE(end(current), start(current)) << box << ": child " << i;
        }
        EXPECT_EQ(end(b["rest"]->pos()), start(b["rest"]->pos())) << box;
    }
}

TEST(LayoutTest, AutoCalcWidthMeasuresTextPlusTextPadding) {
    Built b(
        layout("<HorizontalLayout>"
               "<Label name='auto' text='检测更新' autocalcwidth='true' "
               "textpadding='10,0,8,0'/>"
               "<Label name='min' text='复' autocalcwidth='true' minwidth='54'/>"
               "<Control name='rest'/></HorizontalLayout>",
               "size=\"300,40\"", kDeclarations));
    ASSERT_TRUE(b.ok) << b.error.describe();
    auto* label = b["auto"]->asLabel();
    int text = label->measureText().width;
    // Four CJK characters of a 12-pixel CJK face are about 12 pixels each.
    EXPECT_NEAR(text, 48, 3);
    EXPECT_EQ(label->pos().width(), text + 18);
    EXPECT_EQ(b["min"]->pos().width(), 54);
    EXPECT_EQ(b["rest"]->pos().left, b["min"]->pos().right);

    // Changing the text re-lays the row out.
    label->setText("检测");
    b.window.updateLayout();
    EXPECT_EQ(label->pos().width(), label->measureText().width + 18);
    EXPECT_LT(label->pos().width(), text + 18);
}

TEST(LayoutTest, DpiRescalesLayoutAndResizesTheWindow) {
    Built b(
        layout("<VerticalLayout><Control name='a' height='20' padding='4,0,0,0'/>"
               "<Label name='l' text='x' font='1' bordersize='1' borderround='12,12'/>"
               "</VerticalLayout>",
               "size=\"200,100\" caption=\"0,0,0,49\"", kDeclarations));
    ASSERT_TRUE(b.ok) << b.error.describe();
    EXPECT_EQ(b.host.size(), (kit::Size{200, 100}));
    b.window.setDpi(144);
    b.window.updateLayout();
    EXPECT_EQ(b.window.scale(), 150);
    EXPECT_EQ(b.window.clientSize(), (kit::Size{300, 150}));
    EXPECT_EQ(b.host.size(), (kit::Size{300, 150}));
    EXPECT_EQ(b["a"]->pos(), (Rect{6, 0, 300, 30}));
    EXPECT_EQ(b["l"]->borderSize(), 2);  // 1.5 rounds away from zero
    EXPECT_EQ(b["l"]->borderRound(), (kit::Size{18, 18}));
    EXPECT_EQ(b.window.captionRect().bottom, 74);
    b.window.setDpi(96);
    EXPECT_EQ(b.window.clientSize(), (kit::Size{200, 100}));
    b.window.setDpi(0);  // not a DPI: ignored
    EXPECT_EQ(b.window.scale(), 100);
}

TEST(LayoutTest, TheScaleIsTheLargestAtWhichTheWindowFitsTheWorkArea) {
    struct Case {
        int screenScale;
        kit::Size workArea;
        int scale;  // and the window is the layout's 960 x 640 at it
    };
    const Case kCases[] = {
        {100, {1920, 1080}, 100},
        {150, {1920, 1080}, 150},  // 1440 x 960 fits
        {200, {1920, 1080}, 168},  // 1920 x 1280 would not; 1613 x 1075 does
        {200, {1920, 1032}, 161},  // less a task bar of 48 pixels
        {175, {1366, 728}, 113},   // a small laptop: the height decides
        {250, {3840, 2160}, 250},
        {300, {3840, 2160}, 300},  // 2880 x 1920 fits
        {200, {2000, 1100}, 171},  // 1642 x 1094 fits, 1651 x 1101 (172) does not
        {200, {1920, 1280}, 200},  // exactly as large as the window
        {150, {}, 150},            // no work area known: the screen's scale
        {200, {800, 400}, 62},     // 595 x 398
        {200, {600, 300}, kit::Window::kMinFitScale},  // nothing fits: never below this
        {40, {100, 100}, 40},                          // a screen below that minimum keeps its own
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.screenScale) + "% on " + std::to_string(c.workArea.width) +
                     "x" + std::to_string(c.workArea.height));
        EXPECT_EQ(kit::Window::fittingScale(c.screenScale, {960, 640}, c.workArea), c.scale);
    }

    // A window takes it from its host, and again when its screen changes.
    Built b(layout("<VerticalLayout><Control name='a' height='20'/></VerticalLayout>",
                   "size=\"960,640\" caption=\"0,0,0,49\""));
    ASSERT_TRUE(b.ok) << b.error.describe();
    b.host.setDisplayDpi(192);
    b.host.setWorkArea({1920, 1080});
    b.window.fitToScreen();
    EXPECT_EQ(b.window.scale(), 168);
    EXPECT_EQ(b.window.clientSize(), (kit::Size{1613, 1075}));
    EXPECT_EQ(b.host.size(), (kit::Size{1613, 1075}));
    b.window.updateLayout();
    EXPECT_EQ(b["a"]->pos(), (Rect{0, 0, 1613, 34}));
    b.host.setWorkArea({3840, 2160});  // moved to a larger monitor of the same DPI
    b.window.fitToScreen();
    EXPECT_EQ(b.window.scale(), 200);
    EXPECT_EQ(b.host.size(), (kit::Size{1920, 1280}));
    b.host.setDisplayDpi(96);
    b.window.fitToScreen();
    EXPECT_EQ(b.host.size(), (kit::Size{960, 640}));
}

}  // namespace
