#pragma once

// The entry's platform steps on a Linux desktop: the machine lock under /tmp, GTK, the
// GTK window host, the desktop services, the embedded skin package and crash reporting.
//
// In interactive mode SIGTERM, SIGINT and SIGHUP (kill, Ctrl+C, the end of the session)
// become close requests on the UI thread through GLib's signal sources. A request is
// repeated every 100 ms until the window is gone: the window refuses to close while a run
// is under way, and a request that arrives inside a nested loop (the folder picker) waits
// until that loop has returned.
//
// A second start asks this instance to bring its window to the front over the activation
// socket (platform/ActivationSocket.h), bound as soon as the instance lock is held and
// heard once the window exists; the window comes forward with the activation token of the
// second start, so the window manager lets it take the focus.

#include <filesystem>
#include <string>
#include <vector>

#include "HostedEntry.h"
#include "hosts/GtkHost.h"
#include "platform/ActivationSocket.h"
#include "platform/SessionLock.h"

namespace app {

class GtkEntryPlatform : public HostedEntryPlatform<hosts::GtkHost> {
public:
    GtkEntryPlatform();
    ~GtkEntryPlatform() override;

    // The machine lock, and with it the activation socket.
    LockAttempt takeInstanceLock() override;
    LockAttempt takeSelfCheckLock() override;
    void activateRunningInstance() override;
    void reportError(const std::string& message) override;
    bool initialiseDisplay() override;
    void releaseLock() override;

protected:
    std::unique_ptr<ui::DesktopServices> makeDesktopServices() override;
    void watchCloseRequests() override;
    void unwatchCloseRequests() override;
    // Inside a nested loop (the folder picker runs one).
    bool insideModalLoop() const override;

private:
    // A close request from a signal: tries now and keeps trying until the window is gone.
    void requestClose();
    static int onCloseSignal(void* self);
    static int onCloseRetry(void* self);
    // Requests of second starts waiting on the activation socket: the window comes to the
    // front. False when the socket broke and is no longer watched.
    bool takeActivations(bool broken);

    std::vector<unsigned> signalSources_;
    unsigned retrySource_ = 0;
    platform::ActivationSocket activation_;
    unsigned activationSource_ = 0;
    platform::SessionLock selfCheckLock_;
    std::filesystem::path selfCheckLockFile_;
};

}  // namespace app
