#include "app/Entry.h"

#include <algorithm>
#include <string>
#include <utility>

#include "portable/AsciiText.h"
#include "remote/AppVersion.h"

namespace app {

Mode modeFromArguments(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2) {
        return Mode::Interactive;
    }
    const auto given = [&](auto matches) {
        return std::any_of(arguments.begin() + 1, arguments.end(), matches);
    };
    if (given([](const std::string& a) { return a == kHelpSwitch || a == kHelpShortSwitch; })) {
        return Mode::Help;
    }
    if (given([](const std::string& a) { return a == kVersionSwitch; })) {
        return Mode::Version;
    }
    if (given([](const std::string& a) { return a.find(kSelfCheckSwitch) != std::string::npos; })) {
        return Mode::SelfCheck;
    }
    return Mode::Interactive;
}

std::string usageText(std::string_view program) {
    const std::string name(program);
    return "usage: " + name +
           " [--smoke-test | --version | --help]\n"
           "\n"
           "Installs the Chinese localisation into the game folder of VESK2 and takes it out\n"
           "again. Without an option it opens its window; one runs per machine, and a second\n"
           "start exits at once.\n"
           "\n"
           "  --smoke-test  check this installation: drive the window through an install and a\n"
           "                restore in a temporary folder, touching neither the settings nor\n"
           "                the game (needs a display)\n"
           "  --version     print the version and exit\n"
           "  -h, --help    print this text and exit\n"
           "\n"
           "Exit status: 0 closed normally, another instance runs, or the check passed;\n"
           "1 no display, or the lock or the window could not be set up; 2 the check failed;\n"
           "3 the skin package could not be loaded, or the check could not be prepared.\n"
           "\n"
           "Environment: VESK2_SENTRY_DSN overrides where crash reports go (empty: none are\n"
           "sent); VESK2_SENTRY_ENVIRONMENT names the environment they are sent with.\n";
}

std::string versionText(std::string_view program) {
    return std::string(program) + " " + std::string(boosters::kAppVersion) + "\n";
}

namespace {

// The program's name as started, without its folder and a Windows ".exe"; "vesk2" when
// there is none.
std::string programName(std::string_view started) {
    const auto slash = started.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? started : started.substr(slash + 1);
    if (name.size() > 4 &&
        portable::equalsIgnoringAsciiCase(name.substr(name.size() - 4), ".exe")) {
        name.remove_suffix(4);
    }
    return name.empty() ? std::string("vesk2") : std::string(name);
}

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
    if (mode == Mode::Help || mode == Mode::Version) {
        // Answered before the lock and the display: it works beside a running instance,
        // over SSH and in scripts.
        const std::string program = programName(arguments.empty() ? "" : arguments.front());
        platform.writeOutput(mode == Mode::Help ? usageText(program) : versionText(program));
        return kExitOk;
    }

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
