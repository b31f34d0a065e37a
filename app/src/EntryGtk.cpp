#include "EntryGtk.h"

#include <glib-unix.h>
#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <system_error>

#include "desktop/GtkDesktopServices.h"

namespace app {

namespace fs = std::filesystem;

namespace {

// A close request is repeated at this pace while the window refuses it.
constexpr unsigned kCloseRetryMs = 100;
// The name of the desktop file (app/linux), which is also the window's application id.
constexpr const char* kApplicationId = "example.vesk2.translate";

// The signals that ask the tool to end: kill's default, Ctrl+C, the end of the session.
constexpr int kCloseSignals[] = {SIGTERM, SIGINT, SIGHUP};

}  // namespace

GtkEntryPlatform::GtkEntryPlatform() = default;

GtkEntryPlatform::~GtkEntryPlatform() {
    // Every way out of runEntry has run the shut-down already; this only covers a platform
    // object dropped half-way (tests), in the same order.
    unwatchCloseRequests();
    destroyWindow();
    releaseInputs();
    releaseUiResources();
    releaseLock();
}

LockAttempt GtkEntryPlatform::takeInstanceLock() {
    LockAttempt attempt = HostedEntryPlatform::takeInstanceLock();
    if (attempt.outcome == LockOutcome::Acquired) {
        // Bound now, so that a second start during the start-up is heard once the window
        // exists; without it the tool works on, only a second start cannot raise it.
        std::string failure;
        activation_ =
            platform::ActivationSocket::listen(platform::ActivationSocket::defaultPath(), &failure);
        if (!activation_.listening()) {
            reportError("a second start cannot bring this window to the front: " +
                        (failure.empty() ? "no session runtime folder" : failure));
        }
    }
    return attempt;
}

void GtkEntryPlatform::activateRunningInstance() {
    // Not heard (another user's instance, one that starts or ends): nothing more to do.
    (void)platform::ActivationSocket::request(platform::ActivationSocket::defaultPath(),
                                              platform::ActivationSocket::startToken());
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
    if (!hosts::GtkHost::initialise()) {
        reportError("cannot open the display");
        return false;
    }
    return true;
}

std::unique_ptr<ui::DesktopServices> GtkEntryPlatform::makeDesktopServices() {
    return desktop::makeGtkDesktopServices();
}

void GtkEntryPlatform::watchCloseRequests() {
    for (const int signal : kCloseSignals) {
        signalSources_.push_back(g_unix_signal_add(signal, &GtkEntryPlatform::onCloseSignal, this));
    }
    if (activation_.listening()) {
        activationSource_ = g_unix_fd_add(
            activation_.fd(), G_IO_IN,
            [](gint, GIOCondition condition, gpointer self) -> gboolean {
                const bool broken = (condition & (G_IO_ERR | G_IO_HUP | G_IO_NVAL)) != 0;
                return static_cast<GtkEntryPlatform*>(self)->takeActivations(broken)
                           ? G_SOURCE_CONTINUE
                           : G_SOURCE_REMOVE;
            },
            this);
    }
}

void GtkEntryPlatform::unwatchCloseRequests() {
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
    if (activationSource_ != 0) {
        g_source_remove(activationSource_);
        activationSource_ = 0;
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

bool GtkEntryPlatform::takeActivations(bool broken) {
    for (const std::string& token : activation_.takeRequests()) {
        if (!windowGone()) {
            host_->present(token);
        }
    }
    if (broken) {
        activationSource_ = 0;  // stop listening rather than spin on a broken socket
        return false;
    }
    return true;
}

void GtkEntryPlatform::requestClose() {
    if (tryClose() || retrySource_ != 0) {
        return;
    }
    retrySource_ = g_timeout_add(kCloseRetryMs, &GtkEntryPlatform::onCloseRetry, this);
}

bool GtkEntryPlatform::insideModalLoop() const {
    return g_main_depth() > 1;
}

void GtkEntryPlatform::releaseLock() {
    activation_ = platform::ActivationSocket();  // its file goes before the lock is free
    instanceLock_.release();
    if (selfCheckLock_.held()) {
        // The lock is ours alone (named after this process): take its file along.
        std::error_code ignored;
        fs::remove(selfCheckLockFile_, ignored);
        selfCheckLock_ = platform::SessionLock();
    }
}

}  // namespace app
