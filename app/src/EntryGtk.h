#pragma once

// The entry's platform steps on a Linux desktop: the machine lock under /tmp, GTK, the
// GTK window host, the desktop services, the embedded skin package and crash reporting.

#include <memory>
#include <optional>

#include "app/Entry.h"
#include "app/SelfCheck.h"
#include "kit/Skin.h"
#include "ui/DesktopServices.h"
#include "hosts/GtkHost.h"
#include "platform/MachineLock.h"
#include "platform/SessionLock.h"
#include "ui/MainWindow.h"

namespace app {

class GtkEntryPlatform : public EntryPlatform {
public:
    GtkEntryPlatform();
    ~GtkEntryPlatform() override;

    LockOutcome takeInstanceLock() override;
    LockOutcome takeSelfCheckLock() override;
    bool initialiseDisplay() override;
    std::filesystem::path settingsFilePath() override;
    void startTelemetry(const std::filesystem::path& folder) override;
    WindowInputs interactiveInputs() override;
    std::optional<WindowInputs> prepareSelfCheck() override;
    bool loadSkin() override;
    void showSkinFailure() override;
    void constructWindow(WindowInputs inputs) override;
    bool createWindow() override;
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
