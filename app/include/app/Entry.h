#pragma once

// The process entry's logic: deciding the mode, the start-up order, the shut-down order
// and the exit code. Every platform step goes through EntryPlatform, so the order and the
// exit codes are exercised without a display; main.cpp runs it over the real platform.
//
// Start-up, in order (a failing step ends as the table says):
//
//   step                                   failure
//   1 mode from the command line           -
//   2 single-instance lock                 held elsewhere: exit 0; cannot be taken: exit 1
//   3 display for the UI thread            exit 1 (lock released)
//   4 crash reporting (interactive, with   ignored
//     a settings path)
//   5 the window's two inputs              self-check preparation failed: exit 3
//   6 skin package                         message box (interactive), exit 3
//   7 construct the window over the skin   -
//   8 native window                        exit 1
//   9 interactive: centre, show, loop      -
//     self-check: the check                failed: exit 2
//
// Shut-down, on every path past step 3, in order: store the clipboard (after the loop),
// destroy the window, release its inputs, release the UI resources, stop crash reporting,
// release the lock (always last).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "remote/Fetch.h"

namespace app {

inline constexpr std::string_view kSelfCheckSwitch = "--smoke-test";
inline constexpr std::string_view kInstanceLockName =
    "Global\\Vesk2Translate.SingleInstance.{5E1D7A20-93C4-4B8E-A6F1-0D2B9C47E315}";
inline constexpr const char* kWindowTitle = "VESK 2";
inline constexpr const char* kSkinFailureText =
    "Unable to initialize UI resources. Please rebuild or reinstall the application.";

// Exit codes of the process.
inline constexpr int kExitOk = 0;           // closed normally, another instance runs, check passed
inline constexpr int kExitFailed = 1;       // lock, display or window creation failed
inline constexpr int kExitCheckFailed = 2;  // self-check: a step did not hold
inline constexpr int kExitSkinFailed = 3;   // skin package failed; self-check: preparation failed

enum class Mode { Interactive, SelfCheck };

// Self-check mode when any argument (the program's name excluded) contains "--smoke-test",
// compared case-sensitively, also inside a longer word.
Mode modeFromArguments(const std::vector<std::string>& arguments);

enum class LockOutcome { Acquired, Busy, Failed };

// What the window is constructed with.
struct WindowInputs {
    std::filesystem::path settingsFile;  // may be empty
    boosters::FetchOperation fetch;
};

class EntryPlatform {
public:
    virtual ~EntryPlatform() = default;

    virtual LockOutcome takeInstanceLock() = 0;   // interactive: machine-wide
    virtual LockOutcome takeSelfCheckLock() = 0;  // self-check: one of its own per process
    virtual bool initialiseDisplay() = 0;         // false: no display to open
    virtual std::filesystem::path settingsFilePath() = 0;
    virtual void startTelemetry(const std::filesystem::path& folder) = 0;
    virtual WindowInputs interactiveInputs() = 0;
    // Isolated settings, a download of its own, a game folder; nullopt when that failed.
    virtual std::optional<WindowInputs> prepareSelfCheck() = 0;
    virtual bool loadSkin() = 0;
    virtual void showSkinFailure() = 0;
    virtual void constructWindow(WindowInputs inputs) = 0;
    virtual bool createWindow() = 0;
    virtual void centreAndShow() = 0;
    virtual void runMessageLoop() = 0;
    // Runs the check on the created window and destroys the native window; true: passed.
    virtual bool runSelfCheck() = 0;
    virtual void storeClipboard() = 0;
    virtual void destroyWindow() = 0;
    virtual void releaseInputs() = 0;
    virtual void releaseUiResources() = 0;
    virtual void stopTelemetry() = 0;
    virtual void releaseLock() = 0;
};

// Runs the process from start-up to shut-down and returns its exit code. `arguments` is
// argv, the program's name first.
int runEntry(const std::vector<std::string>& arguments, EntryPlatform& platform);

}  // namespace app
