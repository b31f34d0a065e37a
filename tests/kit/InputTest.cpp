#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "KitTestSupport.h"
#include "hosts/HeadlessHost.h"
#include "kit/Button.h"
#include "kit/Container.h"

namespace {

using kittest::layout;
using kittest::RecordingWindow;
using kittest::TestSkin;

// A 200 x 100 window: a 49-pixel caption with a logo (mouse off), a label and a button;
// below it two buttons, one of them over a control that ignores the mouse.
const char* kLayout =
    "<VerticalLayout name='root'>"
    "<HorizontalLayout name='bar' height='49'>"
    "<Control name='logo' width='40' mouse='false'/>"
    "<Label name='brand' width='100' tooltip='the brand'/>"
    "<Button name='closebtn' width='40' tooltip='close' cursor='hand'/>"
    "</HorizontalLayout>"
    "<HorizontalLayout name='body'>"
    "<Button name='ok' width='100'/>"
    "<Container name='holder'><Control name='glass' mouse='false'/></Container>"
    "</HorizontalLayout>"
    "</VerticalLayout>";

struct Fixture {
    TestSkin skin{{{"Layout.xml", layout(kLayout, "size=\"200,100\" caption=\"0,0,0,49\"")}}};
    RecordingWindow window{*skin.skin};
    hosts::HeadlessHost host;

    Fixture() { EXPECT_TRUE(host.open(window)); }
    kit::Control* at(int x, int y) { return window.findControlAt({x, y}); }
};

TEST(InputTest, HitTestingPassesThroughMouseFalseAndAppliesTheCaptionRule) {
    Fixture f;
    EXPECT_EQ(f.at(10, 10)->name(), "bar");      // logo ignores the mouse
    EXPECT_EQ(f.at(150, 70)->name(), "holder");  // glass lets the point through
    EXPECT_EQ(f.at(50, 70)->name(), "ok");
    struct Case {
        int x, y;
        kit::HitArea area;
    };
    const Case cases[] = {
        {10, 10, kit::HitArea::Caption},   // the logo area
        {100, 48, kit::HitArea::Caption},  // a label in the caption
        {170, 10, kit::HitArea::Client},   // buttons stay clickable
        {100, 49, kit::HitArea::Client},   // below the caption
        {50, 70, kit::HitArea::Client},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(f.window.hitTest({c.x, c.y}), c.area) << c.x << "," << c.y;
    }
    // mousechild="false" keeps a container's children out.
    f.window.findControl("body")->asContainer()->setMouseChildEnabled(false);
    EXPECT_EQ(f.at(50, 70)->name(), "body");
}

TEST(InputTest, ClickNeedsPressAndReleaseOnTheSameEnabledButton) {
    Fixture f;
    f.host.click(50, 70);
    EXPECT_EQ(f.window.notifications, (std::vector<std::string>{"setfocus:ok:0", "click:ok:0"}));

    // Press, drag out (pushed clears), release outside: no click.
    f.window.notifications.clear();
    auto* ok = f.window.findControl("ok")->asButton();
    f.host.mouseDown(50, 70);
    EXPECT_TRUE(ok->isPushed());
    f.host.mouseMove(150, 70);
    EXPECT_FALSE(ok->isPushed());
    f.host.mouseUp(150, 70);
    EXPECT_TRUE(f.window.notifications.empty());
    EXPECT_EQ(ok->state() & kit::Button::kStateCaptured, 0u);

    // Drag out and back in, release inside: click.
    f.host.mouseDown(50, 70);
    f.host.mouseMove(150, 70);
    f.host.mouseMove(60, 70);
    EXPECT_TRUE(ok->isPushed());
    f.host.mouseUp(60, 70);
    EXPECT_EQ(f.window.notifications, (std::vector<std::string>{"click:ok:0"}));

    // Press elsewhere, release on the button: no click. Disabled: no click.
    f.window.notifications.clear();
    f.host.mouseDown(150, 70);
    f.host.mouseUp(50, 70);
    ok->setEnabled(false);
    f.host.click(50, 70);
    EXPECT_TRUE(f.window.notifications.empty());
}

TEST(InputTest, HotStateCursorAndTooltipFollowTheMouse) {
    Fixture f;
    auto* close = f.window.findControl("closebtn")->asButton();
    f.host.mouseMove(170, 10);
    EXPECT_TRUE(close->isHot());
    EXPECT_EQ(f.host.cursor(), kit::Cursor::Hand);
    EXPECT_EQ(f.host.tooltip(), "close");
    f.host.mouseMove(100, 10);
    EXPECT_FALSE(close->isHot());
    EXPECT_EQ(f.host.tooltip(), "the brand");
    EXPECT_EQ(f.host.cursor(), kit::Cursor::Arrow);
    close->setToolTip("关闭");  // changing the tooltip of a control not under the mouse
    EXPECT_EQ(f.host.tooltip(), "the brand");
    f.host.mouseMove(170, 10);
    EXPECT_EQ(f.host.tooltip(), "关闭");
    f.host.mouseLeave();
    EXPECT_FALSE(close->isHot());
    EXPECT_EQ(f.host.tooltip(), "");
}

TEST(InputTest, TimersFireInOrderWithTheirIdentifiers) {
    Fixture f;
    kit::Control* ok = f.window.findControl("ok");
    ASSERT_TRUE(f.window.setTimer(0xA102, 100));
    ASSERT_TRUE(f.window.setTimer(0xA103, 50));
    ASSERT_TRUE(ok->setTimer(1, 150));
    f.window.trace.clear();
    f.window.customConsumes = [](kit::Message& m) { return m.id == kit::kTimerMessage; };
    f.host.advance(300);
    std::vector<std::string> fired;
    for (const auto& t : f.window.trace) {
        if (t.rfind("custom:", 0) == 0) {
            fired.push_back(t);
        }
    }
    // Window timers arrive as timer messages (id 0x113 = 275) with their identifier;
    // when two are due together, the one started earlier goes first.
    const std::string a3 = "custom:275:41219";
    const std::string a2 = "custom:275:41218";
    EXPECT_EQ(fired, (std::vector<std::string>{a3, a2, a3, a3, a2, a3, a3, a2, a3}));
    EXPECT_EQ(f.window.notifications, (std::vector<std::string>{"timer:ok:1", "timer:ok:1"}));

    // Killing stops them; restarting a running id restarts its period.
    f.window.killTimer(0xA103);
    ok->killTimer(1);
    f.window.trace.clear();
    f.window.notifications.clear();
    f.host.advance(50);
    ASSERT_TRUE(f.window.setTimer(0xA102, 100));  // was due at 400, now at 450
    f.host.advance(99);
    EXPECT_TRUE(f.window.trace.empty());
    f.host.advance(1);
    EXPECT_EQ(f.window.trace.size(), 2u);  // filter + custom
    EXPECT_FALSE(f.window.setTimer(7, 0));
}

TEST(InputTest, AControlTimerHandlerMayStopItsOwnTimer) {
    Fixture f;
    kit::Control* ok = f.window.findControl("ok");
    int fires = 0;
    f.window.onNotify = [&](kit::Notification& n) {
        if (n.type == "timer") {
            ++fires;
            n.sender->killTimer(static_cast<std::uint32_t>(n.wParam));
            n.sender->setVisible(false);
        }
    };
    ok->setTimer(1, 3000);
    f.host.advance(10000);
    EXPECT_EQ(fires, 1);
    EXPECT_FALSE(f.window.nextTimerDue());
}

TEST(InputTest, MessagesGoFilterDedicatedCustomThenDefault) {
    Fixture f;
    f.window.trace.clear();
    f.host.key(kit::kKeyEscape);
    EXPECT_EQ(f.window.trace,
              (std::vector<std::string>{"filter:256", "keydown:27", "custom:256:27"}));

    // A consuming filter stops everything behind it.
    f.window.trace.clear();
    f.window.filterConsumes = [](kit::Message& m) { return m.id == kit::kKeyDownMessage; };
    f.host.key(kit::kKeyEscape);
    EXPECT_EQ(f.window.trace, (std::vector<std::string>{"filter:256"}));
    f.window.filterConsumes = nullptr;

    // A user message reaches the custom handler only.
    f.window.trace.clear();
    kit::Message user;
    user.id = kit::kUserMessage + 5;
    user.wParam = 9;
    f.window.post(user);
    EXPECT_TRUE(f.window.trace.empty());  // posted: waits for the host's loop
    f.host.pump();
    EXPECT_EQ(f.window.trace, (std::vector<std::string>{"filter:1029", "custom:1029:9"}));

    // Show: not consumed by the custom handler, goes on to the kit.
    f.window.trace.clear();
    f.window.show(true);
    EXPECT_EQ(f.window.trace, (std::vector<std::string>{"filter:24", "custom:24:1"}));
    EXPECT_TRUE(f.host.isVisible());

    // Minimise: a size message with the minimised kind, then restore.
    f.window.trace.clear();
    f.window.minimize();
    EXPECT_TRUE(f.host.isMinimized());
    EXPECT_EQ(f.window.trace, (std::vector<std::string>{"filter:5", "size:1", "custom:5:1"}));
    f.host.restore();
    EXPECT_FALSE(f.host.isMinimized());
}

TEST(InputTest, CloseRequestsCanBeRefusedOtherwiseTheWindowCloses) {
    Fixture f;
    bool refuse = true;
    f.window.customConsumes = [&](kit::Message& m) { return m.id == kit::kCloseMessage && refuse; };
    f.window.setTimer(1, 10);
    f.host.requestClose();
    EXPECT_FALSE(f.host.destroyed());
    f.window.close(1);
    f.host.pump();
    EXPECT_FALSE(f.host.destroyed());
    refuse = false;
    f.window.close(1);
    EXPECT_FALSE(f.host.destroyed());  // posted
    f.host.pump();
    EXPECT_TRUE(f.host.destroyed());
    EXPECT_TRUE(f.window.finalMessage);
    EXPECT_FALSE(f.window.nextTimerDue());
    // A closed window ignores input and timers.
    f.host.click(50, 70);
    f.host.advance(100);
    EXPECT_FALSE(f.window.setTimer(2, 10));
}

TEST(InputTest, KeyboardFocusTabAndActivation) {
    Fixture f;
    f.host.key(kit::kKeyTab);
    EXPECT_EQ(f.window.focusedControl()->name(), "closebtn");
    f.host.key(kit::kKeyTab);
    EXPECT_EQ(f.window.focusedControl()->name(), "ok");
    f.host.key(kit::kKeyTab, kit::kModShift);
    EXPECT_EQ(f.window.focusedControl()->name(), "closebtn");
    EXPECT_TRUE(f.window.findControl("closebtn")->asButton()->state() & kit::Button::kStateFocused);
    f.window.notifications.clear();
    f.host.key(kit::kKeySpace);
    f.host.key(kit::kKeyReturn);
    EXPECT_EQ(f.window.notifications,
              (std::vector<std::string>{"click:closebtn:0", "click:closebtn:0"}));
    // A hidden control loses the focus.
    f.window.findControl("closebtn")->setVisible(false);
    EXPECT_EQ(f.window.focusedControl(), nullptr);
}

// Tab stops: buttons a to e in document order around a label, a decoration that ignores
// the mouse, a button that is no tab stop, and a group of two.
const char* kTabLayout =
    "<VerticalLayout name='root'>"
    "<HorizontalLayout name='top' height='30'>"
    "<Button name='a' width='30'/><Label name='label' width='30'/><Button name='b' width='30'/>"
    "<Button name='deco' width='30' mouse='false'/>"
    "<Button name='skip' width='30' tabstop='false'/>"
    "</HorizontalLayout>"
    "<HorizontalLayout name='group' height='30'>"
    "<Button name='c' width='30'/><Button name='d' width='30'/>"
    "</HorizontalLayout>"
    "<HorizontalLayout height='30'><Button name='e' width='30'/></HorizontalLayout>"
    "</VerticalLayout>";

TEST(InputTest, TabWalksTheTabStopsInDocumentOrder) {
    struct Case {
        const char* what;
        std::function<void(kit::Window&)> setUp;
        std::string keys;  // '>' Tab, '<' Shift+Tab
        std::vector<std::string> focus;
    };
    auto find = [](kit::Window& w, const char* name) { return w.findControl(name); };
    const Case kCases[] = {
        {"forwards, wrapping", {}, ">>>>>>", {"a", "b", "c", "d", "e", "a"}},
        {"backwards from nothing starts at the last", {}, "<<", {"e", "d"}},
        {"backwards wraps", {}, "><", {"a", "e"}},
        {"a hidden stop is passed over",
         [&](kit::Window& w) { find(w, "b")->setVisible(false); },
         ">>>",
         {"a", "c", "d"}},
        {"a disabled stop is passed over",
         [&](kit::Window& w) { find(w, "c")->setEnabled(false); },
         ">>>",
         {"a", "b", "d"}},
        {"children of a disabled container are passed over",
         [&](kit::Window& w) { find(w, "group")->setEnabled(false); },
         ">>>>",
         {"a", "b", "e", "a"}},
        {"children of a hidden container are passed over",
         [&](kit::Window& w) { find(w, "group")->setVisible(false); },
         ">>>",
         {"a", "b", "e"}},
        {"from a focused control that was disabled, on to the next",
         [&](kit::Window& w) {
             w.setFocus(find(w, "d"));
             find(w, "d")->setEnabled(false);
         },
         ">",
         {"e"}},
        {"and back to the one before it",
         [&](kit::Window& w) {
             w.setFocus(find(w, "d"));
             find(w, "d")->setEnabled(false);
         },
         "<",
         {"c"}},
        {"from nothing, Tab starts at the tab start",
         [&](kit::Window& w) { w.setTabStart(find(w, "c")); },
         ">>>",
         {"c", "d", "e"}},
        {"and Shift+Tab at the stop before it",
         [&](kit::Window& w) { w.setTabStart(find(w, "c")); },
         "<",
         {"b"}},
        {"a tab start that is no stop: the next stop after it",
         [&](kit::Window& w) {
             w.setTabStart(find(w, "c"));
             find(w, "c")->setEnabled(false);
         },
         ">",
         {"d"}},
        {"a window with no stops keeps no focus",
         [&](kit::Window& w) {
             for (const char* n : {"a", "b", "c", "d", "e"})
                 find(w, n)->setVisible(false);
         },
         "><",
         {"", ""}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        TestSkin skin{{{"Layout.xml", layout(kTabLayout)}}};
        RecordingWindow window{*skin.skin};
        hosts::HeadlessHost host;
        ASSERT_TRUE(host.open(window));
        if (c.setUp)
            c.setUp(window);
        std::vector<std::string> seen;
        for (char k : c.keys) {
            host.key(kit::kKeyTab, k == '<' ? kit::kModShift : 0);
            seen.push_back(window.focusedControl() ? window.focusedControl()->name() : "");
        }
        EXPECT_EQ(seen, c.focus);
    }
}

TEST(InputTest, RemovingControlsInsideHandlersIsSafe) {
    Fixture f;
    f.window.onNotify = [&](kit::Notification& n) {
        if (n.type == "click") {
            auto* body = f.window.findControl("body")->asContainer();
            body->remove(n.sender);  // the clicked button goes away during its click
        }
    };
    f.window.findControl("ok")->setTimer(3, 10);
    f.host.click(50, 70);
    EXPECT_FALSE(f.window.findControl("ok"));
    EXPECT_EQ(f.window.focusedControl(), nullptr);
    EXPECT_FALSE(f.window.nextTimerDue());
    f.host.mouseMove(10, 70);
    f.host.click(10, 70);  // the holder now fills the row
    f.host.render();
}

}  // namespace
