#include "EntryGtk.h"

#include <glib-unix.h>
#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <system_error>

#include "desktop/GtkDesktopServices.h"
#include "game/SettingsStore.h"
#include "hosts/EventPump.h"
#include "kit/Message.h"
#include "remote/Fetch.h"
#include "telemetry/Telemetry.h"
#include "ui/SkinPackage.h"

#ifdef VESK2_TEST_HOOKS
#include <cstdlib>
#include <fstream>
#include <iterator>
#endif

namespace app {

namespace fs = std::filesystem;

namespace {

// A close request is repeated at this pace while the window refuses it.
constexpr unsigned kCloseRetryMs = 100;
// The name of the desktop file (app/linux), which is also the window's application id.
constexpr const char* kApplicationId = "example.vesk2.translate";

// The signals that ask the tool to end: kill's default, Ctrl+C, the end of the session.
constexpr int kCloseSignals[] = {SIGTERM, SIGINT, SIGHUP};

LockOutcome outcomeOf(platform::MachineLock::Outcome outcome) {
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

#ifdef VESK2_TEST_HOOKS
// Test builds only (the end-to-end tests' executable; the shipped one has none of this):
// VESK2_TEST_DOCUMENT_FILE answers every download with that file's content and status
// 200; VESK2_TEST_DOCUMENT_URL sends the real transfer to a local test server.
std::optional<boosters::FetchOperation> testDownload() {
    if (const char* file = std::getenv("VESK2_TEST_DOCUMENT_FILE")) {
        std::ifstream in(file, std::ios::binary);
        std::string body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        return [body](const std::atomic<bool>&) { return boosters::Response{200, body}; };
    }
    if (const char* url = std::getenv("VESK2_TEST_DOCUMENT_URL")) {
        std::string target = url;
        return [target](const std::atomic<bool>& cancel) {
            return boosters::fetchFrom(cancel, target);
        };
    }
    return std::nullopt;
}
#endif

}  // namespace

GtkEntryPlatform::GtkEntryPlatform() = default;

GtkEntryPlatform::~GtkEntryPlatform() {
    // Every way out of runEntry has run the shut-down already; this only covers a platform
    // object dropped half-way (tests), in the same order.
    unwatchCloseSignals();
    destroyWindow();
    releaseInputs();
    releaseUiResources();
    releaseLock();
}

LockAttempt GtkEntryPlatform::takeInstanceLock() {
    auto attempt = platform::MachineLock::tryAcquire(kInstanceLockName);
    instanceLock_ = std::move(attempt.lock);
    return {outcomeOf(attempt.outcome), std::move(attempt.failure)};
}

LockAttempt GtkEntryPlatform::takeSelfCheckLock() {
    const std::string name = "Vesk2Translate.SelfCheck." + std::to_string(::getpid());
    auto attempt = platform::SessionLock::tryAcquire(name);
    switch (attempt.outcome) {
        case platform::SessionLock::Outcome::Acquired:
            selfCheckLock_ = std::move(attempt.lock);
            selfCheckLockFile_ = platform::sessionRuntimeFolder() / (name + ".lock");
            return {LockOutcome::Acquired, {}};
        case platform::SessionLock::Outcome::Busy:
            return {LockOutcome::Busy, {}};
        case platform::SessionLock::Outcome::Failed:
            break;
    }
    return {LockOutcome::Failed,
            "no lock file " + name + ".lock in " + platform::sessionRuntimeFolder().string()};
}

void GtkEntryPlatform::reportError(const std::string& message) {
    std::fprintf(stderr, "vesk2: %s\n", message.c_str());
}

bool GtkEntryPlatform::initialiseDisplay() {
    hosts::GtkHost::setApplicationId(kApplicationId);
    return hosts::GtkHost::initialise();
}

fs::path GtkEntryPlatform::settingsFilePath() {
    return game::settingsFilePath();
}

void GtkEntryPlatform::startTelemetry(const fs::path& folder) {
    (void)telemetry::initialize(folder);  // a failure is reported by telemetry itself
}

WindowInputs GtkEntryPlatform::interactiveInputs() {
    desktop_ = desktop::makeGtkDesktopServices();
#ifdef VESK2_TEST_HOOKS
    if (auto download = testDownload()) {
        return {game::settingsFilePath(), *download};
    }
#endif
    return {game::settingsFilePath(), &boosters::fetch};
}

std::optional<WindowInputs> GtkEntryPlatform::prepareSelfCheck() {
    std::string error;
    fixture_ = SelfCheckFixture::prepare(&error);
    if (!fixture_) {
        std::fprintf(stderr, "self-check: preparation failed: %s\n", error.c_str());
        return std::nullopt;
    }
    return fixture_->inputs();
}

bool GtkEntryPlatform::loadSkin() {
    skin_ = ui::loadSkinPackage();
    return skin_ != nullptr;
}

void GtkEntryPlatform::showSkinFailure() {
    hosts::GtkHost::showMessageBox(kWindowTitle, kSkinFailureText);
}

void GtkEntryPlatform::constructWindow(WindowInputs inputs) {
    ui::DesktopServices& desktop = fixture_ ? fixture_->desktop() : *desktop_;
    window_ = std::make_unique<ui::MainWindow>(*skin_, std::move(inputs.settingsFile),
                                               std::move(inputs.fetch), desktop);
    if (fixture_) {
        window_->setRequestObserver(fixture_->observer());
    }
}

bool GtkEntryPlatform::createWindow(std::string& failure) {
    host_ = std::make_unique<hosts::GtkHost>();
    kit::LoadError error;
    // Builds the layout and runs the window's initialisation.
    if (!host_->open(*window_, &error)) {
        failure = error.describe();
        return false;
    }
    // The folder picker is modal to the window.
    window_->setPickerParent(host_->nativeWindow());
    if (!fixture_) {
        watchCloseSignals();
    }
    return true;
}

void GtkEntryPlatform::showWindowFailure(const std::string& text) {
    hosts::GtkHost::showMessageBox(kWindowTitle, text);
}

void GtkEntryPlatform::watchCloseSignals() {
    for (const int signal : kCloseSignals) {
        signalSources_.push_back(g_unix_signal_add(signal, &GtkEntryPlatform::onCloseSignal, this));
    }
}

void GtkEntryPlatform::unwatchCloseSignals() {
    // Once the sources are gone the signals have their default action again: a signal
    // during the rest of the shut-down ends the process at once, as it did before start-up.
    for (const unsigned source : signalSources_) {
        g_source_remove(source);
    }
    signalSources_.clear();
    if (retrySource_ != 0) {
        g_source_remove(retrySource_);
        retrySource_ = 0;
    }
}

int GtkEntryPlatform::onCloseSignal(void* self) {
    static_cast<GtkEntryPlatform*>(self)->requestClose();
    return G_SOURCE_CONTINUE;  // a later signal is a request of its own
}

int GtkEntryPlatform::onCloseRetry(void* self) {
    auto* platform = static_cast<GtkEntryPlatform*>(self);
    if (platform->tryClose()) {
        platform->retrySource_ = 0;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

void GtkEntryPlatform::requestClose() {
    if (tryClose() || retrySource_ != 0) {
        return;
    }
    retrySource_ = g_timeout_add(kCloseRetryMs, &GtkEntryPlatform::onCloseRetry, this);
}

bool GtkEntryPlatform::tryClose() {
    if (!window_ || !host_ || host_->nativeWindow() == nullptr) {
        return true;  // gone already, or never came
    }
    // Inside a nested loop (the folder picker runs one) the window must outlive the loop.
    if (g_main_depth() > 1) {
        return false;
    }
    kit::Message close;
    close.id = kit::kCloseMessage;
    window_->dispatch(close);  // refused while a run is under way
    return host_->nativeWindow() == nullptr;
}

void GtkEntryPlatform::centreAndShow() {
    host_->centre();
    window_->show(true);
}

void GtkEntryPlatform::runMessageLoop() {
    host_->run();
    unwatchCloseSignals();
}

bool GtkEntryPlatform::runSelfCheck() {
    return app::runSelfCheck(*window_, *fixture_, &hosts::pumpEventsUntil, stderr);
}

void GtkEntryPlatform::storeClipboard() {
    if (desktop_) {
        desktop_->storeClipboard();
    }
}

void GtkEntryPlatform::destroyWindow() {
    unwatchCloseSignals();
    window_.reset();  // waits for a run, cancels and waits for a download
    host_.reset();
}

void GtkEntryPlatform::releaseInputs() {
    fixture_.reset();  // removes the self-check's folders
    desktop_.reset();
}

void GtkEntryPlatform::releaseUiResources() {
    skin_.reset();
}

void GtkEntryPlatform::stopTelemetry() {
    telemetry::shutdown();
}

void GtkEntryPlatform::releaseLock() {
    instanceLock_.release();
    if (selfCheckLock_.held()) {
        // The lock is ours alone (named after this process): take its file along.
        std::error_code ignored;
        fs::remove(selfCheckLockFile_, ignored);
        selfCheckLock_ = platform::SessionLock();
    }
}

}  // namespace app
