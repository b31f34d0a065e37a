#pragma once

// The entry's steps that are the same over every window host: the machine lock, the
// settings file, crash reporting, the window's inputs, the skin, the window and its host,
// the self-check and the shut-down of what they hold. A platform's entry derives from it
// with its host type and adds the display, the requests from outside (close, and a second
// start's "come to the front") and the locks' own details.
//
// `Host` has the window hosts' shape: open(window, error), nativeWindow(), centre(),
// run(), and the static showMessageBox(title, text).

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/Entry.h"
#include "app/SelfCheck.h"
#include "game/SettingsStore.h"
#include "hosts/EventPump.h"
#include "kit/LoadError.h"
#include "kit/Message.h"
#include "kit/Skin.h"
#include "platform/MachineLock.h"
#include "remote/Fetch.h"
#include "telemetry/Telemetry.h"
#include "ui/DesktopServices.h"
#include "ui/MainWindow.h"
#include "ui/SkinPackage.h"

#ifdef VESK2_TEST_HOOKS
#include "TestDownload.h"
#endif

namespace app {

template <typename Host>
class HostedEntryPlatform : public EntryPlatform {
public:
    LockAttempt takeInstanceLock() override {
        auto attempt = platform::MachineLock::tryAcquire(kInstanceLockName);
        instanceLock_ = std::move(attempt.lock);
        return {outcomeOf(attempt.outcome), std::move(attempt.failure)};
    }

    void writeOutput(const std::string& text) override {
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    }

    std::filesystem::path settingsFilePath() override { return game::settingsFilePath(); }

    void startTelemetry(const std::filesystem::path& folder) override {
        // The player's "do not track" in the settings file turns crash reports and usage
        // events off alike (DO_NOT_TRACK in the environment does so inside telemetry).
        if (game::loadDoNotTrack(game::settingsFilePath())) {
            return;
        }
        (void)telemetry::initialize(folder);  // a failure is reported by telemetry itself
    }

    WindowInputs interactiveInputs() override {
        desktop_ = makeDesktopServices();
#ifdef VESK2_TEST_HOOKS
        if (auto download = testDownload()) {
            return {game::settingsFilePath(), *download};
        }
#endif
        return {game::settingsFilePath(), &boosters::fetch};
    }

    std::optional<WindowInputs> prepareSelfCheck() override {
        std::string error;
        fixture_ = SelfCheckFixture::prepare(&error);
        if (!fixture_) {
            std::fprintf(stderr, "self-check: preparation failed: %s\n", error.c_str());
            return std::nullopt;
        }
        return fixture_->inputs();
    }

    bool loadSkin() override {
        skin_ = ui::loadSkinPackage();
        return skin_ != nullptr;
    }

    void showSkinFailure() override {
        Host::showMessageBox(kWindowTitle, kSkinFailureText);
    }

    void constructWindow(WindowInputs inputs) override {
        ui::DesktopServices& desktop = fixture_ ? fixture_->desktop() : *desktop_;
        window_ = std::make_unique<ui::MainWindow>(*skin_, std::move(inputs.settingsFile),
                                                   std::move(inputs.fetch), desktop);
        if (fixture_) {
            window_->setRequestObserver(fixture_->observer());
        }
    }

    bool createWindow(std::string& failure) override {
        host_ = std::make_unique<Host>();
        kit::LoadError error;
        // Builds the layout and runs the window's initialisation.
        if (!host_->open(*window_, &error)) {
            failure = error.describe();
            return false;
        }
        // The folder picker is modal to the window.
        window_->setPickerParent(host_->nativeWindow());
        if (!fixture_) {
            watchCloseRequests();
        }
        return true;
    }

    void showWindowFailure(const std::string& text) override {
        Host::showMessageBox(kWindowTitle, text);
    }

    void centreAndShow() override {
        host_->centre();
        window_->show(true);
    }

    void runMessageLoop() override {
        host_->run();
        unwatchCloseRequests();
    }

    bool runSelfCheck() override {
        return app::runSelfCheck(*window_, *fixture_, &hosts::pumpEventsUntil, stderr);
    }

    void storeClipboard() override {
        if (desktop_) {
            desktop_->storeClipboard();
        }
    }

    void destroyWindow() override {
        unwatchCloseRequests();
        window_.reset();  // waits for a run, cancels and waits for a download
        host_.reset();
    }

    void releaseInputs() override {
        fixture_.reset();  // removes the self-check's folders
        desktop_.reset();
    }

    void releaseUiResources() override {
        skin_.reset();
    }

    void stopTelemetry() override {
        telemetry::shutdown();
    }

protected:
    // The platform's desktop services for an interactive run.
    virtual std::unique_ptr<ui::DesktopServices> makeDesktopServices() = 0;
    // Requests from outside the window start and stop being heard: close requests
    // (signals, messages) and second starts' requests to bring the window to the front;
    // interactive runs only.
    virtual void watchCloseRequests() = 0;
    virtual void unwatchCloseRequests() = 0;

    bool windowGone() const {
        return !window_ || !host_ || host_->nativeWindow() == nullptr;
    }

    // Whether the window runs a modal loop of its own (the folder picker's), which the
    // window must outlive; asked only while the window exists.
    virtual bool insideModalLoop() const = 0;

    // One try of a close request from outside, as if the close button had been clicked;
    // true when the request is done with (the window is gone or never came).
    bool tryClose() {
        if (windowGone()) {
            return true;
        }
        if (insideModalLoop()) {
            return false;
        }
        kit::Message close;
        close.id = kit::kCloseMessage;
        window_->dispatch(close);  // refused while a run is under way
        return windowGone();
    }

    platform::MachineLock instanceLock_;
    std::unique_ptr<SelfCheckFixture> fixture_;
    std::unique_ptr<ui::DesktopServices> desktop_;
    std::unique_ptr<kit::Skin> skin_;
    // Declared before the window: the window goes first, then its host.
    std::unique_ptr<Host> host_;
    std::unique_ptr<ui::MainWindow> window_;

private:
    static LockOutcome outcomeOf(platform::MachineLock::Outcome outcome) {
        switch (outcome) {
            case platform::MachineLock::Outcome::Acquired:
                return LockOutcome::Acquired;
            case platform::MachineLock::Outcome::Busy:
                return LockOutcome::Busy;
            case platform::MachineLock::Outcome::Failed:
                break;
        }
        return LockOutcome::Failed;
    }
};

}  // namespace app
