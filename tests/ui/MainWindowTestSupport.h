#pragma once

// Drives a MainWindow through the headless host: a throw-away home folder (HOME,
// XDG_DATA_HOME, WINEPREFIX, XDG_RUNTIME_DIR), a temporary settings file, a download
// operation the test answers when it likes, and desktop services that record calls.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/UiRequest.h"
#include "hosts/HeadlessHost.h"
#include "kit/Button.h"
#include "kit/Label.h"
#include "kit/Skin.h"
#include "remote/Fetch.h"
#include "remote/Response.h"
#include "support/PlayerNames.h"
#include "support/ScopedEnvironment.h"
#include "ui/DesktopServices.h"
#include "ui/EmbeddedSkin.h"
#include "ui/MainWindow.h"

namespace mwtest {

namespace fs = std::filesystem;

// Desktop services that answer as told and remember what they were asked.
class FakeDesktop : public ui::DesktopServices {
public:
    ui::FolderPick nextPick{ui::FolderPick::Outcome::Cancelled, {}};
    bool copyResult = true;
    bool openResult = true;

    int picks = 0;
    fs::path startFolder;   // of the last pick
    std::string pickTitle;  // of the last pick
    std::vector<std::string> copied;
    std::vector<std::string> opened;

    ui::FolderPick pickFolder(void*, const fs::path& start,
                              const std::string& title = {}) override {
        ++picks;
        startFolder = start;
        pickTitle = title;
        return nextPick;
    }
    bool copyText(const std::string& text) override {
        copied.push_back(text);
        return copyResult;
    }
    void storeClipboard() override {}
    bool openUri(const std::string& uri) override {
        opened.push_back(uri);
        return openResult;
    }
    int calls() const { return picks + static_cast<int>(copied.size() + opened.size()); }
};

// A download that blocks until the test answers it (or the loader cancels it). Answers
// given before the download starts are kept for it. Shared with the worker thread.
class GatedDownload {
public:
    boosters::FetchOperation operation() {
        std::shared_ptr<State> state = state_;
        return [state](const std::atomic<bool>& cancel) {
            std::unique_lock lock(state->mutex);
            ++state->started;
            while (!state->answer && !cancel.load()) {
                state->changed.wait_for(lock, std::chrono::milliseconds(5));
            }
            if (!state->answer) {
                return boosters::Response{};  // cancelled
            }
            boosters::Response response = *state->answer;
            state->answer.reset();
            return response;
        };
    }

    void answer(long status, std::string body) {
        std::lock_guard lock(state_->mutex);
        state_->answer = boosters::Response{status, std::move(body)};
        state_->changed.notify_all();
    }

    int started() const {
        std::lock_guard lock(state_->mutex);
        return state_->started;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<boosters::Response> answer;
        int started = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The window under test: the real one, with the program's own controls.
using TestWindow = ui::MainWindow;

// One accelerator entry of a document body.
struct Entry {
    std::string name;
    std::string code;
    std::string tutorialUrl;
};

// A remote document body the parser accepts.
inline std::string documentBody(const std::vector<Entry>& entries, const std::string& extra = {}) {
    std::string body = "{\"items\":[";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        body += (i ? "," : "");
        body += "{\"name\":\"" + entries[i].name + "\",\"duration\":\"7d\",\"code\":\"" +
                entries[i].code + "\",\"tutorialUrl\":\"" + entries[i].tutorialUrl + "\"}";
    }
    body += "]";
    if (!extra.empty()) {
        body += "," + extra;
    }
    return body + "}";
}

// The fixture: home folder, skin, fakes, and the window in a headless host.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vesk2-mainwindow-XXXXXX").native();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // Home, data and game folders lie in folders named as players name theirs (in
        // UTF-8: Steam's library list, which holds them, is UTF-8).
        base_ = root_ / testsupport::allPlayerNames(false);
        fs::create_directories(base_ / "home");
        fs::create_directories(base_ / "runtime");
        fs::permissions(base_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        environment_.setPath("HOME", base_ / "home");
        environment_.setPath("XDG_DATA_HOME", base_ / "data");
        environment_.setPath("WINEPREFIX", base_ / "home" / ".wine");
        environment_.setPath("XDG_RUNTIME_DIR", base_ / "runtime");
        settingsFile_ = base_ / "settings" / "user.ini";

        skin_ = kit::Skin::open(ui::embeddedSkinPackage());
        ASSERT_NE(skin_, nullptr);
        ASSERT_TRUE(skin_->loadTextResources("languages/zh-cn.xml", "zh-cn"));
    }

    void TearDown() override {
        window_.reset();  // waits for workers before the folders go
        host_.reset();
        environment_.restore();
        std::error_code error;
        fs::remove_all(root_, error);
    }

    void setVariable(const std::string& name, std::optional<std::string> value) {
        environment_.set(name, std::move(value));
    }

    // A folder the acceptance rule takes: existing and not empty.
    fs::path makeGameFolder(const fs::path& folder) {
        fs::create_directories(folder);
        std::ofstream(folder / "VESK2.exe") << "game";
        return folder;
    }

    // A game folder in the Steam library of the fake home.
    fs::path makeSteamGame() {
        return makeGameFolder(base_ / "home" / ".local" / "share" / "Steam" / "steamapps" /
                              "common" / "VESK2");
    }

    // Creates and opens the window (initialisation included) in a fresh headless host.
    void open(std::optional<fs::path> settings = std::nullopt,
              std::function<void(TestWindow&)> beforeOpen = {}) {
        window_ = std::make_unique<TestWindow>(*skin_, settings ? *settings : settingsFile_,
                                               download_.operation(), desktop_);
        if (beforeOpen) {
            beforeOpen(*window_);
        }
        host_ = std::make_unique<hosts::HeadlessHost>();
        kit::LoadError error;
        ASSERT_TRUE(host_->open(*window_, &error)) << error.describe();
        window_->updateLayout();
    }

    // Answers the download and lets the window's timer take the result.
    void deliverDocument(long status, const std::string& body) {
        download_.answer(status, body);
        ASSERT_TRUE(pumpUntil([&] {
            return window_->loaderState() != boosters::RemoteConfigLoader::State::Loading;
        }));
    }

    // Advances the host clock in timer steps until `done` holds; real time passes too, for
    // the worker threads. False after about ten seconds.
    bool pumpUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 2000; ++i) {
            if (done()) {
                return true;
            }
            host_->advance(50);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

    kit::Control& control(std::string_view name) {
        kit::Control* c = window_->findControl(name);
        EXPECT_NE(c, nullptr) << name;
        static kit::Control none;
        return c ? *c : none;
    }

    std::string shownText(std::string_view name) {
        return std::string(control(name).displayText());
    }

    // A click notification from the named control, as the kit sends it.
    void clickNotify(std::string_view name) {
        window_->sendNotify(&control(name), kit::kNotifyClick);
        host_->pump();
    }

    // A real click in the middle of the named control.
    void clickAt(std::string_view name) {
        window_->updateLayout();
        const kit::Rect& r = control(name).pos();
        host_->click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }

    bool toastShown() {
        const kit::Label* t = window_->toast();
        return t != nullptr && t->isVisible();
    }
    std::string toastText() {
        const kit::Label* t = window_->toast();
        return toastShown() ? t->text() : std::string();
    }

    std::string text(std::string_view id) { return window_->languageTable().text(id); }

    fs::path root_;  // the fresh temporary folder, removed at the end
    fs::path base_;
    fs::path settingsFile_;
    testsupport::ScopedEnvironment environment_;
    std::unique_ptr<kit::Skin> skin_;
    FakeDesktop desktop_;
    GatedDownload download_;
    std::unique_ptr<TestWindow> window_;
    std::unique_ptr<hosts::HeadlessHost> host_;
};

}  // namespace mwtest
