#pragma once

// The entry's platform steps on a Linux desktop: the machine lock under /tmp, GTK, the
// GTK window host, the desktop services, the embedded skin package and crash reporting.
//
// In interactive mode SIGTERM, SIGINT and SIGHUP (kill, Ctrl+C, the end of the session)
// become close requests on the UI thread through GLib's signal sources. A request is
// repeated every 100 ms until the window is gone: the window refuses to close while a run
// is under way, and a request that arrives inside a nested loop (the folder picker) waits
// until that loop has returned.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Entry.h"
#include "app/SelfCheck.h"
#include "hosts/GtkHost.h"
#include "kit/Skin.h"
#include "platform/MachineLock.h"
#include "platform/SessionLock.h"
#include "ui/DesktopServices.h"
#include "ui/MainWindow.h"

namespace app {

class GtkEntryPlatform : public EntryPlatform {
public:
    GtkEntryPlatform();
    ~GtkEntryPlatform() override;

    LockAttempt takeInstanceLock() override;
    LockAttempt takeSelfCheckLock() override;
    void reportError(const std::string& message) override;
    bool initialiseDisplay() override;
    std::filesystem::path settingsFilePath() override;
    void startTelemetry(const std::filesystem::path& folder) override;
    WindowInputs interactiveInputs() override;
    std::optional<WindowInputs> prepareSelfCheck() override;
    bool loadSkin() override;
    void showSkinFailure() override;
    void constructWindow(WindowInputs inputs) override;
    bool createWindow(std::string& failure) override;
    void showWindowFailure(const std::string& text) override;
    void centreAndShow() override;
    void runMessageLoop() override;
    bool runSelfCheck() override;
    void storeClipboard() override;
    void destroyWindow() override;
    void releaseInputs() override;
    void releaseUiResources() override;
    void stopTelemetry() override;
    void releaseLock() override;

private:
    void watchCloseSignals();
    void unwatchCloseSignals();
    // A close request from a signal: tries now and keeps trying until the window is gone.
    void requestClose();
    // True when the request is done with (the window is gone or never came).
    bool tryClose();
    static int onCloseSignal(void* self);
    static int onCloseRetry(void* self);

    std::vector<unsigned> signalSources_;
    unsigned retrySource_ = 0;
    platform::MachineLock instanceLock_;
    platform::SessionLock selfCheckLock_;
    std::filesystem::path selfCheckLockFile_;
    std::unique_ptr<SelfCheckFixture> fixture_;
    std::unique_ptr<ui::DesktopServices> desktop_;
    std::unique_ptr<kit::Skin> skin_;
    // Declared before the window: the window goes first, then its host.
    std::unique_ptr<hosts::GtkHost> host_;
    std::unique_ptr<ui::MainWindow> window_;
};

}  // namespace app
