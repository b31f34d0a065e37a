#include "app/Entry.h"

#include <string>
#include <utility>

namespace app {

Mode modeFromArguments(const std::vector<std::string>& arguments) {
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i].find(kSelfCheckSwitch) != std::string::npos) {
            return Mode::SelfCheck;
        }
    }
    return Mode::Interactive;
}

namespace {

// Steps 4 to 9 of the start-up and the shut-down steps that depend on how far they got.
// The lock and the display are the caller's.
int runWindow(Mode mode, EntryPlatform& platform) {
    const bool interactive = mode == Mode::Interactive;
    if (interactive) {
        const std::filesystem::path settings = platform.settingsFilePath();
        if (!settings.empty()) {
            platform.startTelemetry(settings.parent_path() / "sentry");
        }
    }

    std::optional<WindowInputs> inputs =
        interactive ? std::optional<WindowInputs>(platform.interactiveInputs())
                    : platform.prepareSelfCheck();
    if (!inputs) {
        platform.releaseInputs();
        return kExitSkinFailed;
    }

    // The kit's window is built over its skin, so the skin is loaded before the window
    // object is constructed (construction itself does no input or output).
    int exitCode = kExitOk;
    bool loopRan = false;
    if (!platform.loadSkin()) {
        if (interactive) {
            platform.showSkinFailure();
        }
        exitCode = kExitSkinFailed;
    } else {
        platform.constructWindow(std::move(*inputs));
        std::string failure;
        if (!platform.createWindow(failure)) {
            // Interactive users see why in a message box; the self-check reports to its
            // log (standard error) and never waits for a click.
            if (interactive) {
                platform.showWindowFailure(std::string(kWindowFailureText) + "\n" + failure);
            } else {
                platform.reportError("cannot build the window: " + failure);
            }
            exitCode = kExitFailed;
        } else if (interactive) {
            platform.centreAndShow();
            platform.runMessageLoop();
            loopRan = true;
        } else {
            exitCode = platform.runSelfCheck() ? kExitOk : kExitCheckFailed;
        }
    }

    if (loopRan) {
        platform.storeClipboard();  // what was copied outlives the process
    }
    platform.destroyWindow();  // waits for a running download or run
    platform.releaseInputs();
    return exitCode;
}

}  // namespace

int runEntry(const std::vector<std::string>& arguments, EntryPlatform& platform) {
    const Mode mode = modeFromArguments(arguments);

    const LockAttempt lock =
        mode == Mode::Interactive ? platform.takeInstanceLock() : platform.takeSelfCheckLock();
    if (lock.outcome == LockOutcome::Failed) {
        platform.reportError("cannot take the single-instance lock: " + lock.failure);
        return kExitFailed;
    }
    if (lock.outcome == LockOutcome::Busy) {
        // Another instance runs: its window comes forward instead; this one shows nothing.
        if (mode == Mode::Interactive) {
            platform.activateRunningInstance();
        }
        return kExitOk;
    }

    if (!platform.initialiseDisplay()) {
        platform.releaseLock();
        return kExitFailed;
    }

    const int exitCode = runWindow(mode, platform);
    platform.releaseUiResources();
    platform.stopTelemetry();  // nothing when it never started
    platform.releaseLock();    // last: a start during our shut-down still sees us
    return exitCode;
}

}  // namespace app
