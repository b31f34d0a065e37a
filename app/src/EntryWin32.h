#pragma once

// The entry's platform steps on Windows: the machine-wide named mutex, DPI awareness,
// common controls and COM for the UI thread, the Win32 window host, the desktop services,
// the skin package from the program's resources and crash reporting.
//
// Close requests from outside the window: WM_CLOSE sent to any of the process's top-level
// windows (taskkill without /f, a task manager's "close"), and the end of the session
// (WM_QUERYENDSESSION is allowed, WM_ENDSESSION closes). They end the tool as the window's
// close button does: a run under way ends first (the request is repeated every 100 ms
// until the window is gone), then the loop ends and the shut-down runs with exit code 0.
// A request that arrives while a modal dialog of the window runs (the folder picker)
// waits until the dialog is gone.

#include <memory>
#include <optional>
#include <string>

#include "app/Entry.h"
#include "app/SelfCheck.h"
#include "hosts/Win32Host.h"
#include "kit/Skin.h"
#include "platform/MachineLock.h"
#include "platform/SessionLock.h"
#include "ui/DesktopServices.h"
#include "ui/MainWindow.h"

namespace app {

class Win32EntryPlatform : public EntryPlatform {
public:
    Win32EntryPlatform();
    ~Win32EntryPlatform() override;

    LockAttempt takeInstanceLock() override;
    LockAttempt takeSelfCheckLock() override;
    void reportError(const std::string& message) override;
    // DPI awareness, common controls, COM (apartment-threaded) and the host's window
    // classes; false when COM or the classes cannot be had.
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
    // Uninitialises COM (when it was initialised), then closes the lock.
    void releaseLock() override;

    struct SessionWatch;  // the hidden window that hears close requests, EntryWin32.cpp

private:
    friend struct SessionWatch;
    void watchCloseRequests();
    void unwatchCloseRequests();
    // A close request from outside: tries now and keeps trying until the window is gone.
    void requestClose();
    // True when the request is done with (the window is gone or never came).
    bool tryClose();
    bool windowGone() const;

    bool comInitialised_ = false;
    platform::MachineLock instanceLock_;
    platform::SessionLock selfCheckLock_;
    std::unique_ptr<SelfCheckFixture> fixture_;
    std::unique_ptr<ui::DesktopServices> desktop_;
    std::unique_ptr<kit::Skin> skin_;
    // Declared before the window: the window goes first, then its host.
    std::unique_ptr<hosts::Win32Host> host_;
    std::unique_ptr<ui::MainWindow> window_;
    std::unique_ptr<SessionWatch> watch_;
};

}  // namespace app
