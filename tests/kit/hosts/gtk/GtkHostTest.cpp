#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "hosts/GtkHost.h"
#include "kit/Button.h"
#include "kit/KitTestSupport.h"
#include "kit/Values.h"
#include "support/XvfbServer.h"

// Last: the X11 headers define macros (None, ...) that clash with GoogleTest's names.
#include <gdk/gdkx.h>

extern char** environ;

namespace {

// A private X server for this test program, started once and stopped when the tests end.
class XvfbEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (server_.start()) {
            setenv("DISPLAY", server_.display().c_str(), 1);
        }
        setenv("GDK_BACKEND", "x11", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("GDK_SCALE");
        unsetenv("GDK_DPI_SCALE");
        available_ = !server_.display().empty() && hosts::GtkHost::initialise();
    }
    void TearDown() override { server_.stop(); }
    static bool available() { return available_; }

private:
    testsupport::XvfbServer server_;
    static inline bool available_ = false;
};

// Runs the main loop until `done` or `limit` (about five seconds) has passed.
bool spinUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) {
        while (gtk_events_pending()) {
            gtk_main_iteration_do(FALSE);
        }
        if (!done()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return done();
}

GtkWindow* onlyToplevel() {
    GtkWindow* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
        if (gtk_widget_get_visible(GTK_WIDGET(l->data)) || !found) {
            found = GTK_WINDOW(l->data);
        }
    }
    g_list_free(all);
    return found;
}

const char* kLayout =
    "<VerticalLayout bkcolor='#FF3366CC'>"
    "<HorizontalLayout name='bar' height='40'><Control/>"
    "<Button name='closebtn' width='30' bkcolor='#FFFF0000'/></HorizontalLayout>"
    "<Button name='ok' bkcolor='#FF00FF00'/>"
    "</VerticalLayout>";

struct Shown {
    kittest::TestSkin skin{{{"Layout.xml", kittest::layout(kLayout,
                                                           "size=\"200,100\" "
                                                           "caption=\"0,0,0,40\"")}}};
    kittest::RecordingWindow window{*skin.skin};
    hosts::GtkHost host;
    int frames = 0;
    std::uint32_t lastPixel = 0;

    Shown() {
        window.customConsumes = [this](kit::Message& m) {
            if (m.id == kit::kLayeredPaintMessage) {
                ++frames;
                lastPixel = m.frame->pixel(100, 70);
            }
            return false;
        };
        kit::LoadError error;
        EXPECT_TRUE(host.open(window, &error)) << error.describe();
    }
};

#define REQUIRE_DISPLAY()                                \
    if (!XvfbEnvironment::available()) {                 \
        GTEST_SKIP() << "no Xvfb display for GTK tests"; \
    }

TEST(GtkHostTest, UndecoratedRgbaWindowPaintedFromTheKitFrame) {
    REQUIRE_DISPLAY();
    Shown s;
    GtkWindow* toplevel = onlyToplevel();
    ASSERT_TRUE(toplevel);
    EXPECT_EQ(s.host.nativeWindow(), static_cast<void*>(toplevel));  // parent for dialogs
    EXPECT_FALSE(gtk_window_get_decorated(toplevel));
    GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(toplevel)));
    if (rgba) {
        EXPECT_EQ(gtk_widget_get_visual(GTK_WIDGET(toplevel)), rgba);
    }
    EXPECT_EQ(s.host.displayDpi(), 96 * s.host.scaleFactor());
    s.window.show(true);
    EXPECT_TRUE(spinUntil([&] { return s.frames > 0; }));
    EXPECT_EQ(s.lastPixel, 0xFF00FF00u);
    EXPECT_TRUE(s.host.isVisible());
    EXPECT_TRUE(std::find(s.window.trace.begin(), s.window.trace.end(), "custom:24:1") !=
                s.window.trace.end());  // the show message

    s.host.setTitle("标题");
    EXPECT_STREQ(gtk_window_get_title(toplevel), "标题");
    s.window.findControl("ok")->setBkColor(0xFF0000FF);  // repaint on invalidation
    EXPECT_TRUE(spinUntil([&] { return s.lastPixel == 0xFF0000FFu; }));
}

TEST(GtkHostTest, InputReachesTheKitAndCaptionPressesDoNot) {
    REQUIRE_DISPLAY();
    Shown s;
    s.window.show(true);
    ASSERT_TRUE(spinUntil([&] { return s.frames > 0; }));
    GtkWidget* area = gtk_bin_get_child(GTK_BIN(onlyToplevel()));
    GdkWindow* gdkWindow = gtk_widget_get_window(area);
    auto button = [&](GdkEventType type, double x, double y) {
        GdkEvent* e = gdk_event_new(type);
        e->button.window = GDK_WINDOW(g_object_ref(gdkWindow));
        e->button.button = 1;
        e->button.x = x;
        e->button.y = y;
        e->button.time = GDK_CURRENT_TIME;
        gdk_event_set_device(
            e,
            gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(gdkWindow))));
        gtk_main_do_event(e);
        gdk_event_free(e);
    };
    auto key = [&](guint keyval, GdkModifierType state) {
        GdkEvent* e = gdk_event_new(GDK_KEY_PRESS);
        e->key.window =
            GDK_WINDOW(g_object_ref(gtk_widget_get_window(gtk_widget_get_toplevel(area))));
        e->key.keyval = keyval;
        e->key.state = state;
        e->key.time = GDK_CURRENT_TIME;
        gdk_event_set_device(
            e,
            gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_window_get_display(gdkWindow))));
        gtk_main_do_event(e);
        gdk_event_free(e);
    };
    s.window.notifications.clear();
    button(GDK_BUTTON_PRESS, 100, 70);
    button(GDK_BUTTON_RELEASE, 100, 70);
    EXPECT_EQ(s.window.notifications, (std::vector<std::string>{"setfocus:ok:0", "click:ok:0"}));
    // A press in the caption starts a window drag instead of reaching the kit.
    s.window.notifications.clear();
    button(GDK_BUTTON_PRESS, 20, 10);
    button(GDK_BUTTON_RELEASE, 20, 10);
    EXPECT_TRUE(s.window.notifications.empty());
    // The title-bar button is still a button.
    button(GDK_BUTTON_PRESS, 185, 10);
    button(GDK_BUTTON_RELEASE, 185, 10);
    EXPECT_EQ(s.window.notifications.back(), "click:closebtn:0");

    s.window.trace.clear();
    key(GDK_KEY_Escape, GdkModifierType(0));
    key(GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
    EXPECT_EQ(s.window.trace[1], "keydown:27");
    EXPECT_EQ(s.window.trace[4], "keydown:9");
    EXPECT_EQ(s.window.focusedControl()->name(), "ok");  // Shift+Tab from closebtn wraps
}

TEST(GtkHostTest, TimersRunOnTheUiThreadAndCloseRequestsAreRouted) {
    REQUIRE_DISPLAY();
    Shown s;
    s.window.show(true);
    std::thread::id ui = std::this_thread::get_id();
    int ticks = 0;
    bool onUiThread = true;
    int closeRequests = 0;
    s.window.customConsumes = [&](kit::Message& m) {
        if (m.id == kit::kTimerMessage && m.wParam == 0xA103) {
            onUiThread = onUiThread && std::this_thread::get_id() == ui;
            if (++ticks == 3) {
                s.window.killTimer(0xA103);
                gtk_window_close(onlyToplevel());  // the window manager's close
            }
            return true;
        }
        if (m.id == kit::kCloseMessage) {
            return ++closeRequests == 1;  // refuse the first request only
        }
        return false;
    };
    ASSERT_TRUE(s.window.setTimer(0xA103, 20));
    // Second close request, from the kit itself, once the first has been refused.
    guint guard = g_timeout_add(
        3000,
        [](gpointer) {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        nullptr);
    g_timeout_add(
        400,
        [](gpointer w) {
            static_cast<kit::Window*>(w)->close(1);
            return G_SOURCE_REMOVE;
        },
        &s.window);
    s.host.run();
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(onUiThread);
    EXPECT_EQ(closeRequests, 2);
    EXPECT_TRUE(s.window.finalMessage);
    EXPECT_TRUE(s.window.isDestroyed());
    if (s.window.isDestroyed()) {
        g_source_remove(guard);
    }
}

TEST(GtkHostTest, CentresOnTheWorkAreaAndDpiResizes) {
    REQUIRE_DISPLAY();
    Shown s;
    s.host.centre();
    s.window.show(true);
    ASSERT_TRUE(spinUntil([&] { return s.frames > 0; }));
    spinUntil([&] {
        kit::Point p = s.host.position();
        return p.x == 540 && p.y == 350;
    });
    kit::Point p = s.host.position();
    EXPECT_EQ(p.x, (1280 - 200) / 2);
    EXPECT_EQ(p.y, (800 - 100) / 2);
    s.window.setDpi(144);
    EXPECT_TRUE(spinUntil([&] {
        GtkAllocation a;
        gtk_widget_get_allocation(gtk_bin_get_child(GTK_BIN(onlyToplevel())), &a);
        return a.width == 300 && a.height == 150;
    }));
}

// A plain (opaque) window of one colour covering the top-left of the screen: the desktop
// that a shaped window's cut corners must show.
struct Desktop {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    bool drawn = false;

    Desktop() {
        gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
        gtk_window_move(GTK_WINDOW(window), 0, 0);
        gtk_window_set_default_size(GTK_WINDOW(window), 600, 400);
        gtk_widget_set_app_paintable(window, TRUE);
        g_signal_connect(window, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer seen) {
                             cairo_set_source_rgb(cr, 1, 0, 1);  // magenta
                             cairo_paint(cr);
                             *static_cast<bool*>(seen) = true;
                             return TRUE;
                         }),
                         &drawn);
        gtk_widget_show(window);
    }
    ~Desktop() { gtk_widget_destroy(window); }
};

// The screen's pixel at (x, y) as 0xRRGGBB.
std::uint32_t screenPixel(int x, int y) {
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
    if (!shot) {
        return 0xDEADBEEF;
    }
    const guchar* p = gdk_pixbuf_read_pixels(shot);
    const std::uint32_t rgb = (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
    g_object_unref(shot);
    return rgb;
}

TEST(GtkHostTest, WithoutACompositorTransparentCornersShowTheDesktop) {
    REQUIRE_DISPLAY();
    ASSERT_FALSE(gdk_screen_is_composited(gdk_screen_get_default()));  // plain Xvfb
    Desktop desktop;
    ASSERT_TRUE(spinUntil([&] { return desktop.drawn; }));
    Shown s;
    // The window clears a triangle of 8 pixels in its top-left and bottom-right corners,
    // as a corner mask would.
    s.window.customConsumes = [&](kit::Message& m) {
        if (m.id == kit::kLayeredPaintMessage) {
            ++s.frames;
            kit::Frame& f = *m.frame;
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x + y < 8; ++x) {
                    std::memset(f.bits + y * f.stride + x * 4, 0, 4);
                    std::memset(f.bits + (f.height - 1 - y) * f.stride + (f.width - 1 - x) * 4, 0,
                                4);
                }
            }
        }
        return false;
    };
    gtk_window_move(GTK_WINDOW(s.host.nativeWindow()), 50, 50);
    s.window.show(true);
    ASSERT_TRUE(spinUntil([&] { return s.frames > 0 && screenPixel(150, 120) == 0x00FF00; }));
    // Cut corners show the desktop, not black; the opaque rest shows the window.
    EXPECT_TRUE(spinUntil([&] { return screenPixel(50, 50) == 0xFF00FF; }));
    EXPECT_EQ(screenPixel(50 + 199, 50 + 99), 0xFF00FFu);
    EXPECT_EQ(screenPixel(50 + 3, 50 + 3), 0xFF00FFu);
    EXPECT_EQ(screenPixel(50 + 8, 50), 0x3366CCu);
    EXPECT_EQ(screenPixel(50 + 199, 50 + 8), 0xFF0000u);  // the close button
    EXPECT_EQ(screenPixel(50, 50 + 60), 0x00FF00u);

    // A new size renews the shape: the corners of the larger window are cut too.
    s.window.setDpi(192);
    EXPECT_TRUE(spinUntil([&] {
        return screenPixel(50 + 399, 50 + 199) == 0xFF00FF &&
               screenPixel(50 + 398, 50 + 190) == 0x00FF00;
    }));
}

// Moves the real pointer of the X server, as the user would. It arrives by way of a
// neighbouring pixel: GDK's own window drag (started by a synthetic caption press, which
// no real release ends) takes the first motion to notice that the button is up.
void warpPointer(int x, int y) {
    GdkDisplay* display = gdk_display_get_default();
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    for (int step : {1, 0}) {
        gdk_device_warp(pointer, gdk_display_get_default_screen(display), x + step, y);
        gdk_display_sync(display);
        spinUntil([] { return false; }, std::chrono::milliseconds(50));
    }
}

// The host's tooltip popup while it is shown, as a screen rectangle; nullopt while hidden.
std::optional<kit::Rect> shownTooltip() {
    std::optional<kit::Rect> shown;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
        GtkWindow* w = GTK_WINDOW(l->data);
        GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(w));
        if (gtk_window_get_window_type(w) == GTK_WINDOW_POPUP &&
            gtk_window_get_type_hint(w) == GDK_WINDOW_TYPE_HINT_TOOLTIP &&
            gtk_widget_get_mapped(GTK_WIDGET(w)) && gdkWindow) {
            int x = 0;
            int y = 0;
            gdk_window_get_origin(gdkWindow, &x, &y);
            shown = kit::Rect{x, y, x + gdk_window_get_width(gdkWindow),
                              y + gdk_window_get_height(gdkWindow)};
        }
    }
    g_list_free(all);
    return shown;
}

TEST(GtkHostTest, TooltipShowsAtTheControlUnderThePointerAndStaysOnScreen) {
    REQUIRE_DISPLAY();
    const kit::Rect screen{0, 0, 1280, 800};
    struct Case {
        const char* where;
        kit::Point window;  // top-left corner of the 200 x 100 window
        bool below;         // the tooltip below the "ok" button, else above it
    };
    const Case cases[] = {
        {"middle of the screen", {400, 300}, true},
        {"bottom-right corner", {1080, 700}, false},
    };
    for (const Case& c : cases) {
        Shown s;
        s.window.findControl("ok")->setToolTip(
            "确定 - a tooltip wide enough to run off the screen's right edge if left there");
        gtk_window_move(GTK_WINDOW(s.host.nativeWindow()), c.window.x, c.window.y);
        s.window.show(true);
        ASSERT_TRUE(spinUntil([&] { return s.frames > 0 && s.host.position() == c.window; }))
            << c.where;
        // The pointer rests near the right end of "ok" (40..100 of the window's height).
        const kit::Point pointer{c.window.x + 190, c.window.y + 90};
        warpPointer(pointer.x, pointer.y);
        ASSERT_TRUE(spinUntil([&] { return shownTooltip().has_value(); })) << c.where;
        const kit::Rect tip = *shownTooltip();
        EXPECT_TRUE(screen.containsRect(tip)) << c.where;
        if (c.below) {
            EXPECT_GE(tip.top, c.window.y + 100) << c.where;
            EXPECT_EQ(tip.left, pointer.x) << c.where;
        } else {
            EXPECT_LE(tip.bottom, c.window.y + 40) << c.where;
            EXPECT_EQ(tip.right, screen.right) << c.where;
        }
        // Leaving the control hides it.
        warpPointer(c.window.x + 100, c.window.y + 20);
        EXPECT_TRUE(spinUntil([&] { return !shownTooltip(); })) << c.where;
    }
}

TEST(GtkHostTest, AModalDialogLeavesNoControlHot) {
    REQUIRE_DISPLAY();
    Shown s;
    gtk_window_move(GTK_WINDOW(s.host.nativeWindow()), 100, 100);
    s.window.show(true);
    ASSERT_TRUE(spinUntil([&] {
        return s.frames > 0 && s.host.position() == kit::Point{100, 100};
    }));
    warpPointer(200, 170);  // over "ok"
    ASSERT_TRUE(spinUntil([&] { return s.window.hotControl() == s.window.findControl("ok"); }));
    // A modal dialog elsewhere on the screen takes the pointer (GTK's grab) while the
    // pointer itself stays over the window.
    GtkWidget* dialog = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(s.host.nativeWindow()));
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_move(GTK_WINDOW(dialog), 900, 600);
    gtk_widget_show(dialog);
    EXPECT_TRUE(spinUntil([&] { return s.window.hotControl() == nullptr; }));
    EXPECT_FALSE(s.window.findControl("ok")->asButton()->isHot());
    gtk_widget_destroy(dialog);
}

// ---- The desktop's scale ------------------------------------------------------------------

// Sets Xft.dpi in the X server's resource database, which GTK reads when it opens the
// display (nullptr removes it). The server keeps it while this process stays connected.
void setXftDpi(const char* dpi) {
    GdkWindow* root = gdk_get_default_root_window();
    GdkAtom resources = gdk_atom_intern_static_string("RESOURCE_MANAGER");
    if (dpi) {
        const std::string text = std::string("Xft.dpi:\t") + dpi + "\n";
        gdk_property_change(root, resources, gdk_atom_intern_static_string("STRING"), 8,
                            GDK_PROP_MODE_REPLACE, reinterpret_cast<const guchar*>(text.data()),
                            static_cast<gint>(text.size()));
    } else {
        gdk_property_delete(root, resources);
    }
    gdk_display_sync(gdk_display_get_default());
}

// Runs the scale probe (a process of its own, since GTK reads the scale settings once)
// with GDK_SCALE and GDK_DPI_SCALE as given (nullptr: unset), on `display` (empty: the
// tests' own); answers its line.
std::string runScaleProbe(const char* gdkScale, const char* dpiScale, bool show,
                          const std::string& display = {}) {
    std::vector<std::string> variables;
    for (char** e = environ; *e; ++e) {
        std::string_view v(*e);
        if (!v.starts_with("GDK_SCALE=") && !v.starts_with("GDK_DPI_SCALE=") &&
            (display.empty() || !v.starts_with("DISPLAY="))) {
            variables.emplace_back(v);
        }
    }
    if (!display.empty()) {
        variables.push_back("DISPLAY=" + display);
    }
    if (gdkScale) {
        variables.push_back(std::string("GDK_SCALE=") + gdkScale);
    }
    if (dpiScale) {
        variables.push_back(std::string("GDK_DPI_SCALE=") + dpiScale);
    }
    std::vector<char*> env;
    for (std::string& v : variables) {
        env.push_back(v.data());
    }
    env.push_back(nullptr);
    std::string mode = show ? "show" : "measure";
    char* argv[] = {const_cast<char*>(VESK2_SCALE_PROBE), mode.data(), nullptr};

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, VESK2_SCALE_PROBE, &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string line;
    char buffer[256];
    ssize_t n = 0;
    while (rc == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0) {
        line.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return "probe failed: " + line;
    }
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    return line;
}

// The probe's line for a window at `dpi` (its scale dpi * 100 / 96) of `size` pixels.
std::string probeLine(int factor, int dpi, const std::string& size, bool shown) {
    const std::string frame = shown ? size : "0x0";
    return "factor=" + std::to_string(factor) + " dpi=" + std::to_string(dpi) +
           " scale=" + std::to_string(kit::mulDiv(dpi, 100, 96)) + " client=" + size +
           " layout=" + size + " root=" + size + " request=" + size + " allocation=" + frame +
           " frame=" + frame;
}

// On the tests' 1280 x 800 screen, whose work area is the whole screen (no desktop panel):
// the screen's scale where the window fits, else the largest that fits, 125 % (1200 x 800
// device pixels, whatever the scale factor).
TEST(GtkHostScaleTest, WindowAndLayoutFollowOneScaleThatFitsTheScreen) {
    REQUIRE_DISPLAY();
    struct Case {
        const char* gdkScale;
        const char* dpiScale;
        const char* xftDpi;
        bool show;  // shown, or measured unshown
        int factor;
        int dpi;           // the screen's, or the fitted scale's own
        const char* size;  // window and layout, device pixels
    };
    const Case cases[] = {
        {"1", nullptr, "96", true, 1, 96, "960x640"},
        {"2", nullptr, "96", true, 2, 120, "1200x800"},  // 200 % would be 1920 x 1280
        {"1", "1.5", "96", true, 1, 120, "1200x800"},    // 150 % would be 1440 x 960
        {"1", nullptr, "144", true, 1, 120, "1200x800"},
        {"2", nullptr, "144", true, 2, 120, "1200x800"},
        {"1", "1.5", "192", true, 1, 120, "1200x800"},
        {"2", "0.5", "192", true, 2, 120, "1200x800"},   // Xft.dpi undone for GDK_SCALE
        {"1", nullptr, "100", true, 1, 100, "998x666"},  // the layout's size at 104 %
        {nullptr, nullptr, nullptr, true, 1, 96, "960x640"},
        // Beyond the kit's range: clamped to it first, then fitted.
        {"2", nullptr, "1200", true, 2, 120, "1200x800"},
        {"1", "0.001", "96", true, 1, kit::Window::kMinDpi, "10x6"},
    };
    for (const Case& c : cases) {
        setXftDpi(c.xftDpi);
        EXPECT_EQ(runScaleProbe(c.gdkScale, c.dpiScale, c.show),
                  probeLine(c.factor, c.dpi, c.size, c.show))
            << "GDK_SCALE=" << (c.gdkScale ? c.gdkScale : "-")
            << " GDK_DPI_SCALE=" << (c.dpiScale ? c.dpiScale : "-")
            << " Xft.dpi=" << (c.xftDpi ? c.xftDpi : "-");
    }
    setXftDpi(nullptr);
}

// A laptop's 1920 x 1080 screen at the scales players set.
TEST(GtkHostScaleTest, OnA1080pScreenTheWindowFitsAtEveryScale) {
    REQUIRE_DISPLAY();
    testsupport::XvfbServer laptop;
    if (!laptop.start("1920x1080x24")) {
        GTEST_SKIP() << "no second Xvfb display";
    }
    struct Case {
        const char* gdkScale;
        const char* dpiScale;
        int factor;
        int dpi;
        const char* size;
    };
    const Case cases[] = {
        {"1", "1.5", 1, 144, "1440x960"},  // 150 % fits as it is
        {"1", "2", 1, 161, "1613x1075"},   // 200 % would be 1920 x 1280: 168 %
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runScaleProbe(c.gdkScale, c.dpiScale, true, laptop.display()),
                  probeLine(c.factor, c.dpi, c.size, true))
            << "GDK_SCALE=" << c.gdkScale << " GDK_DPI_SCALE=" << (c.dpiScale ? c.dpiScale : "-");
    }
}

TEST(GtkHostTest, WindowIconTakesEveryDecodableSize) {
    REQUIRE_DISPLAY();
    Shown s;
    std::string small = kittest::makePng(16, 16, 0xFF7656FF);
    std::string large = kittest::makePng(32, 32, 0xFF7656FF);
    std::string broken = "\x89PNG not really";
    auto bytes = [](const std::string& b) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(b.data()),
                                             b.size());
    };
    const kit::IconImage images[] = {{32, bytes(large)}, {16, bytes(broken)}, {16, bytes(small)}};
    s.host.setIcon(images);
    GList* list = gtk_window_get_icon_list(GTK_WINDOW(s.host.nativeWindow()));
    std::vector<int> widths;
    for (GList* l = list; l; l = l->next) {
        widths.push_back(gdk_pixbuf_get_width(GDK_PIXBUF(l->data)));
    }
    g_list_free(list);
    EXPECT_EQ(widths, (std::vector<int>{32, 16}));
}

// What another X client says about the window (xwininfo, xprop), the main loop running
// meanwhile so that the window answers.
std::string xQuery(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) {
            out += buffer;
        }
        ::pclose(pipe);
    }
    return out;
}

// A second start's request brings the window back on screen: here it was unmapped by
// another client (no window manager runs to minimise it), and it carries the requester's
// startup-notification id.
TEST(GtkHostTest, PresentShowsTheWindowAgainWithTheRequestersStartupId) {
    REQUIRE_DISPLAY();
    Shown s;
    s.host.present("vesk2-test-1_TIME4242");  // not shown yet: stays hidden
    spinUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(s.host.nativeWindow())));

    s.window.show(true);
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(s.host.nativeWindow()));
    ASSERT_NE(gdkWindow, nullptr);
    const std::string id = std::to_string(gdk_x11_window_get_xid(gdkWindow));
    const auto viewable = [&] {
        return xQuery("xwininfo -id " + id).find("IsViewable") != std::string::npos;
    };
    ASSERT_TRUE(spinUntil(viewable));
    xQuery("xdotool windowunmap --sync " + id);
    ASSERT_TRUE(spinUntil([&] { return !viewable(); }));

    s.host.present("vesk2-test-1_TIME4242");
    EXPECT_TRUE(spinUntil(viewable));
    EXPECT_EQ(xQuery("xprop -id " + id + " _NET_STARTUP_ID"),
              "_NET_STARTUP_ID(UTF8_STRING) = \"vesk2-test-1_TIME4242\"\n");
}

TEST(GtkHostTest, ModalMessageBoxReturnsWhenClosed) {
    REQUIRE_DISPLAY();
    bool sawDialog = false;
    g_timeout_add(
        200,
        [](gpointer seen) {
            GList* all = gtk_window_list_toplevels();
            for (GList* l = all; l; l = l->next) {
                if (GTK_IS_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
                    *static_cast<bool*>(seen) = true;
                    gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_OK);
                }
            }
            g_list_free(all);
            return *static_cast<bool*>(seen) ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
        },
        &sawDialog);
    hosts::GtkHost::showMessageBox("Vesk2", "The layout could not be built.");
    EXPECT_TRUE(sawDialog);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);
    return RUN_ALL_TESTS();
}
