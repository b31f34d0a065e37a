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
//
// A second start finds the running instance by that hidden window, passes its right to
// set the foreground window on (AllowSetForegroundWindow) and asks it, with a registered
// message, to bring its window to the front: restored when minimised, or its open dialog.

#include <memory>
#include <string>

#include "HostedEntry.h"
#include "hosts/Win32Host.h"
#include "platform/SessionLock.h"

namespace app {

class Win32EntryPlatform : public HostedEntryPlatform<hosts::Win32Host> {
public:
    // `showCommand`: the show command of wWinMain, which the window follows when it
    // first shows (a shortcut set to "minimised", `start /min`).
    explicit Win32EntryPlatform(int showCommand = launchShowCommand());
    ~Win32EntryPlatform() override;

    // The show command the program was started with, as wWinMain receives it: the
    // starter's STARTUPINFO value when it gave one, else SW_SHOWDEFAULT.
    static int launchShowCommand();

    void centreAndShow() override;

    LockAttempt takeSelfCheckLock() override;
    void activateRunningInstance() override;
    void reportError(const std::string& message) override;
    // DPI awareness, common controls, COM (apartment-threaded) and the host's window
    // classes; false when COM or the classes cannot be had.
    bool initialiseDisplay() override;
    // Uninitialises COM (when it was initialised), then closes the lock.
    void releaseLock() override;

    struct SessionWatch;  // the hidden window that hears close requests, EntryWin32.cpp

protected:
    std::unique_ptr<ui::DesktopServices> makeDesktopServices() override;
    void watchCloseRequests() override;
    void unwatchCloseRequests() override;
    // A modal dialog of the window (the folder picker) disables it while it runs.
    bool insideModalLoop() const override;

private:
    friend struct SessionWatch;
    // A close request from outside: tries now and keeps trying until the window is gone.
    void requestClose();

    int showCommand_;
    bool comInitialised_ = false;
    platform::SessionLock selfCheckLock_;
    std::unique_ptr<SessionWatch> watch_;
};

}  // namespace app
