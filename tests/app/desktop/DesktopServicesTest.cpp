#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "desktop/GtkDesktopServices.h"
#include "support/XvfbServer.h"

namespace fs = std::filesystem;

namespace {

using ui::FolderPick;

// Process-wide set-up, before GTK or GIO read their environment: a private XDG tree in
// which only https has a handler (a script that writes its argument to a file), GIO
// without desktop daemons, and a private X server once a test needs one.
class DesktopEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        char pattern[] = "/tmp/vesk2-desktop-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            return;
        }
        root_ = pattern;
        const fs::path config = root_ / "config";
        const fs::path data = root_ / "data";
        fs::create_directories(config);
        fs::create_directories(data / "applications");
        // The system data folder shows the desktop's shared data (MIME database, icons,
        // settings schemas, themes) but none of the installed applications.
        const fs::path systemData = root_ / "system-data";
        fs::create_directories(systemData);
        for (const char* shared : {"mime", "icons", "glib-2.0", "themes"}) {
            std::error_code missing;
            fs::create_directory_symlink(fs::path("/usr/share") / shared, systemData / shared,
                                         missing);
        }
        fs::create_directories(root_ / "cache");

        const fs::path handler = root_ / "open-handler";
        std::ofstream(handler) << "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.tmp\" && mv \"$0.tmp\" "
                                  "\"$0.out\"\n";
        fs::permissions(handler, fs::perms::owner_all);
        std::ofstream(data / "applications" / "vesk2-test-browser.desktop")
            << "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" << handler.string()
            << " %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n";
        std::ofstream(config / "mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/https=vesk2-test-browser.desktop\n";

        setenv("HOME", root_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        setenv("XDG_CONFIG_DIRS", config.c_str(), 1);
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("XDG_DATA_DIRS", systemData.c_str(), 1);
        setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
        setenv("GIO_USE_VFS", "local", 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
        setenv("GTK_USE_PORTAL", "0", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        setenv("GDK_BACKEND", "x11", 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        unsetenv("DISPLAY");
    }

    void TearDown() override {
        xvfb_.stop();
        if (!root_.empty()) {
            std::error_code ignored;
            fs::remove_all(root_, ignored);
        }
    }

    // Starts the X server on first use, so that a process without display tests (a
    // death-test child) starts none.
    static bool hasDisplay() {
        if (!xvfbTried_) {
            xvfbTried_ = true;
            if (xvfb_.start()) {
                setenv("DISPLAY", xvfb_.display().c_str(), 1);
            }
        }
        return !xvfb_.display().empty();
    }
    static fs::path openedUriFile() { return root_ / "open-handler.out"; }
    static const fs::path& root() { return root_; }

private:
    static inline testsupport::XvfbServer xvfb_;
    static inline bool xvfbTried_ = false;
    static inline fs::path root_;
};

[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

// Runs the main loop until `done` holds or the generous limit passes.
bool iterateUntil(const std::function<bool()>& done,
                  std::chrono::seconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(10000);
    }
    return true;
}

class GtkDesktopServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!DesktopEnvironment::hasDisplay() || !gtk_init_check(nullptr, nullptr)) {
            GTEST_SKIP() << "no X server for the desktop services";
        }
        services_ = desktop::makeGtkDesktopServices();
    }

    // The text on the CLIPBOARD selection as another X client sees it, through a second
    // connection to the server.
    static std::optional<std::string> clipboardSeenByAnotherClient() {
        GdkDisplay* other = gdk_display_open(gdk_display_get_name(gdk_display_get_default()));
        if (other == nullptr) {
            return std::nullopt;
        }
        gchar* text = gtk_clipboard_wait_for_text(
            gtk_clipboard_get_for_display(other, GDK_SELECTION_CLIPBOARD));
        std::optional<std::string> result;
        if (text != nullptr) {
            result = text;
            g_free(text);
        }
        gdk_display_close(other);
        return result;
    }

    std::unique_ptr<ui::DesktopServices> services_;
};

TEST_F(GtkDesktopServicesTest, CopiedTextReachesOtherProgramsExactly) {
    // Untrimmed, non-ASCII, then replaced by a second copy (the first copy is released).
    const std::string first = "  VESK2-码-0042 \t";
    ASSERT_TRUE(services_->copyText(first));
    EXPECT_EQ(clipboardSeenByAnotherClient(), first);

    const std::string second = "SECOND-CODE";
    ASSERT_TRUE(services_->copyText(second));
    EXPECT_EQ(clipboardSeenByAnotherClient(), second);
}

TEST_F(GtkDesktopServicesTest, CopyRefusesTextThatIsNotUtf8AndKeepsTheClipboard) {
    ASSERT_TRUE(services_->copyText("KEEP"));
    EXPECT_FALSE(services_->copyText("bad \xC3\x28 text"));
    EXPECT_FALSE(services_->copyText(std::string("nul\0inside", 10)));
    EXPECT_EQ(clipboardSeenByAnotherClient(), "KEEP");
}

// A clipboard manager in the test process: owns CLIPBOARD_MANAGER and, when a program asks
// it to save the clipboard (a SAVE_TARGETS request), reads the clipboard's text as a real
// manager does to keep it. GTK answers the request itself once the handler returns.
class FakeClipboardManager {
public:
    FakeClipboardManager() : widget_(gtk_invisible_new()) {
        g_signal_connect(widget_, "selection-request-event",
                         G_CALLBACK(&FakeClipboardManager::onRequest), this);
        running_ = gtk_selection_owner_set(
            widget_, gdk_atom_intern_static_string("CLIPBOARD_MANAGER"), GDK_CURRENT_TIME);
    }
    ~FakeClipboardManager() { gtk_widget_destroy(widget_); }

    bool running() const { return running_; }
    const std::optional<std::string>& saved() const { return saved_; }

private:
    static gboolean onRequest(GtkWidget*, GdkEventSelection* event, gpointer self) {
        if (event->target == gdk_atom_intern_static_string("SAVE_TARGETS")) {
            auto* manager = static_cast<FakeClipboardManager*>(self);
            gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
            if (text != nullptr) {
                manager->saved_ = text;
                g_free(text);
            }
        }
        return FALSE;
    }

    GtkWidget* widget_;
    bool running_ = false;
    std::optional<std::string> saved_;
};

TEST_F(GtkDesktopServicesTest, StoringTheClipboardHandsTheCopiedTextToTheManager) {
    FakeClipboardManager manager;
    ASSERT_TRUE(manager.running());

    const std::string code = "CODE-码-7 ";
    gchar* argv[] = {const_cast<gchar*>(VESK2_CLIPBOARD_STORE_HELPER),
                     const_cast<gchar*>(code.c_str()), nullptr};
    GPid pid = 0;
    ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                              &pid, nullptr));
    std::optional<gint> status;
    g_child_watch_add(
        pid,
        [](GPid child, gint wait, gpointer out) {
            *static_cast<std::optional<gint>*>(out) = wait;
            g_spawn_close_pid(child);
        },
        &status);
    ASSERT_TRUE(iterateUntil([&] { return status.has_value(); })) << "helper did not exit";
    EXPECT_TRUE(g_spawn_check_wait_status(*status, nullptr));
    EXPECT_EQ(manager.saved(), code);
}

TEST_F(GtkDesktopServicesTest, OpenUriLaunchesTheHttpsHandlerWithTheUriAsOneArgument) {
    // Characters a shell would act on reach the handler untouched.
    const std::string uri = "https://example.test/tutorial?a=1&b='$(id)';x#top";
    ASSERT_TRUE(services_->openUri(uri));
    const fs::path out = DesktopEnvironment::openedUriFile();
    ASSERT_TRUE(iterateUntil([&] { return fs::exists(out); })) << "handler never ran";
    std::ifstream in(out);
    std::stringstream received;
    received << in.rdbuf();
    EXPECT_EQ(received.str(), uri);
}

TEST_F(GtkDesktopServicesTest, OpenUriWithoutAHandlerFails) {
    // The private configuration registers https only.
    EXPECT_FALSE(services_->openUri("http://example.test/"));
    EXPECT_FALSE(services_->openUri("vesk2-no-such-scheme://example.test/"));
    EXPECT_FALSE(services_->openUri(""));
}

TEST_F(GtkDesktopServicesTest, PickerRefusesAParentThatIsNotAWindow) {
    GtkWidget* label = g_object_ref_sink(gtk_label_new("not a window"));
    EXPECT_EQ(services_->pickFolder(label, {}).outcome, FolderPick::Outcome::Failed);
    g_object_unref(label);
}

// Answers the next folder picker that opens: once its dialog is on screen, calls `answer`
// with it on every tick of the main loop until `answer` returns true.
using PickerAnswer = std::function<bool(GtkWindow*)>;
void answerNextPicker(PickerAnswer answer) {
    auto* pending = new PickerAnswer(std::move(answer));
    g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
            auto* answer = static_cast<PickerAnswer*>(data);
            GList* windows = gtk_window_list_toplevels();
            GtkWindow* picker = nullptr;
            for (GList* it = windows; it != nullptr; it = it->next) {
                if (GTK_IS_FILE_CHOOSER_DIALOG(it->data) &&
                    gtk_widget_get_visible(GTK_WIDGET(it->data))) {
                    picker = GTK_WINDOW(it->data);
                }
            }
            g_list_free(windows);
            if (picker == nullptr || !(*answer)(picker)) {
                return G_SOURCE_CONTINUE;
            }
            delete answer;
            return G_SOURCE_REMOVE;
        },
        pending);
}

class GtkFolderPickerTest : public GtkDesktopServicesTest {
protected:
    void SetUp() override {
        GtkDesktopServicesTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        parent_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_widget_show(parent_);
    }
    void TearDown() override {
        if (parent_ != nullptr) {
            gtk_widget_destroy(parent_);
        }
    }

    GtkWidget* parent_ = nullptr;
};

TEST_F(GtkFolderPickerTest, CancellingOrClosingThePickerIsACancel) {
    for (const gint response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_DELETE_EVENT}) {
        bool modalToParent = false;
        std::string title;
        std::optional<FolderPick::Outcome> nestedPick;
        answerNextPicker([&](GtkWindow* dialog) {
            modalToParent = gtk_window_get_modal(dialog) &&
                            gtk_window_get_transient_for(dialog) == GTK_WINDOW(parent_);
            title = gtk_window_get_title(dialog) ? gtk_window_get_title(dialog) : "";
            // A second picker while one is open is refused, not stacked.
            nestedPick = services_->pickFolder(parent_, {}).outcome;
            gtk_dialog_response(GTK_DIALOG(dialog), response);
            return true;
        });
        const FolderPick pick = services_->pickFolder(parent_, {}, "苍澜之冠2 · 国际服汉化工具");
        EXPECT_EQ(pick.outcome, FolderPick::Outcome::Cancelled) << response;
        EXPECT_TRUE(pick.path.empty());
        EXPECT_TRUE(modalToParent);
        EXPECT_EQ(title, "苍澜之冠2 · 国际服汉化工具");  // the window's title
        EXPECT_EQ(nestedPick, FolderPick::Outcome::Failed);
    }
}

TEST_F(GtkFolderPickerTest, AcceptedPickGivesTheFolderPath) {
    const fs::path folder = DesktopEnvironment::root() / "游戏 folder";
    fs::create_directories(folder);
    bool asked = false;
    answerNextPicker([&](GtkWindow* dialog) {
        // The chooser changes folders asynchronously: answer once it shows the folder.
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        if (!asked) {
            asked = true;
            gtk_file_chooser_set_current_folder(chooser, folder.c_str());
            return false;
        }
        std::unique_ptr<char, decltype(&g_free)> shown(gtk_file_chooser_get_current_folder(chooser),
                                                       &g_free);
        if (!shown || folder != shown.get()) {
            return false;
        }
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        return true;
    });
    const FolderPick pick = services_->pickFolder(parent_, {});
    EXPECT_EQ(pick.outcome, FolderPick::Outcome::Picked);
    EXPECT_EQ(pick.path, folder);
}

TEST_F(GtkFolderPickerTest, OpensAtTheStartFolderElseAtHomeNeverAtRecentFiles) {
    const fs::path game = DesktopEnvironment::root() / "games" / "VESK2";
    fs::create_directories(game);
    const fs::path home = g_get_home_dir();
    struct Case {
        const char* what;
        fs::path start;
        fs::path shown;
    };
    const Case cases[] = {
        {"the game folder", game, game},
        {"none", {}, home},
        {"a missing folder", game / "gone", home},
        {"a relative path", "games", home},
        {"a file", DesktopEnvironment::root() / "not-a-folder", home},
    };
    { std::ofstream(DesktopEnvironment::root() / "not-a-folder") << "x"; }
    for (const Case& c : cases) {
        std::optional<fs::path> shown;
        int ticks = 0;
        answerNextPicker([&](GtkWindow* dialog) {
            // The chooser loads its folder asynchronously; an unset folder (its list of
            // recent files) stays unset.
            std::unique_ptr<char, decltype(&g_free)> folder(
                gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog)), &g_free);
            if (!folder && ++ticks < 50) {
                return false;
            }
            shown = folder ? fs::path(folder.get()) : fs::path("(recent files)");
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
            return true;
        });
        EXPECT_EQ(services_->pickFolder(parent_, c.start).outcome, FolderPick::Outcome::Cancelled)
            << c.what;
        EXPECT_EQ(shown, c.shown) << c.what;
    }
}

// A fresh process (the death-test child) in which GTK finds no display.
TEST(GtkDesktopServicesWithoutDisplay, PickerAndClipboardFail) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            auto services = desktop::makeGtkDesktopServices();
            const bool pickFailed =
                services->pickFolder(nullptr, {}).outcome == FolderPick::Outcome::Failed;
            const bool copyFailed = !services->copyText("CODE");
            services->storeClipboard();
            std::_Exit(pickFailed && copyFailed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
