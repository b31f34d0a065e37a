#pragma once

// The process entry's logic: deciding the mode, the start-up order, the shut-down order
// and the exit code. Every platform step goes through EntryPlatform, so the order and the
// exit codes are exercised without a display; main.cpp runs it over the real platform.
//
// Start-up, in order (a failing step ends as the table says):
//
//   step                                   failure
//   1 mode from the command line           -
//     --help, --version: print, exit 0     (nothing below runs: no lock, no display)
//   2 single-instance lock                 held elsewhere: interactive, ask the instance
//                                          that holds it to bring its window to the
//                                          front; exit 0; cannot be taken: the reason on
//                                          standard error, exit 1
//   3 display for the UI thread            exit 1 (lock released)
//   4 crash reporting (interactive, with   ignored
//     a settings path)
//   5 the window's two inputs              self-check preparation failed: exit 3
//   6 skin package                         message box (interactive), exit 3
//   7 construct the window over the skin   -
//   8 native window                        interactive: message box naming the skin
//                                          file; self-check: the reason on standard
//                                          error; exit 1
//   9 interactive: centre, show, loop      -
//     self-check: the check                failed: exit 2
//
// Shut-down, on every path past step 3, in order: store the clipboard (after the loop),
// destroy the window, release its inputs, release the UI resources, stop crash reporting,
// release the lock (always last).
//
// In interactive mode SIGTERM, SIGINT and SIGHUP are close requests for the window, as if
// its close button had been clicked: a run under way ends first, then the loop ends and
// the shut-down above runs with exit code 0 (the platform's message loop handles them).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "remote/Fetch.h"

namespace app {

inline constexpr std::string_view kSelfCheckSwitch = "--smoke-test";
inline constexpr std::string_view kHelpSwitch = "--help";
inline constexpr std::string_view kHelpShortSwitch = "-h";
inline constexpr std::string_view kVersionSwitch = "--version";
inline constexpr std::string_view kInstanceLockName =
    "Global\\Vesk2Translate.SingleInstance.{5E1D7A20-93C4-4B8E-A6F1-0D2B9C47E315}";
inline constexpr const char* kWindowTitle = "VESK 2";
inline constexpr const char* kSkinFailureText =
    "Unable to initialize UI resources. Please rebuild or reinstall the application.";
// The first line of the message box when the window cannot be built from the layout; the
// kit's reason follows on the next line, starting with the skin file's name.
inline constexpr const char* kWindowFailureText = "Unable to build the window from the skin.";

// Exit codes of the process.
inline constexpr int kExitOk = 0;           // closed normally, another instance runs, check passed
inline constexpr int kExitFailed = 1;       // lock, display or window creation failed
inline constexpr int kExitCheckFailed = 2;  // self-check: a step did not hold
inline constexpr int kExitSkinFailed = 3;   // skin package failed; self-check: preparation failed

enum class Mode { Interactive, SelfCheck, Help, Version };

// The mode of the process, from its arguments (the program's name excluded):
//   Help       an argument is exactly "--help" or "-h"
//   Version    else, an argument is exactly "--version"
//   SelfCheck  else, an argument contains "--smoke-test", compared case-sensitively, also
//              inside a longer word
//   Interactive otherwise; other arguments are ignored.
Mode modeFromArguments(const std::vector<std::string>& arguments);

// What --help and --version print; `program` is the name the usage line shows.
std::string usageText(std::string_view program);
std::string versionText(std::string_view program);

enum class LockOutcome { Acquired, Busy, Failed };

struct LockAttempt {
    LockOutcome outcome = LockOutcome::Failed;
    std::string failure;  // Failed: why, e.g. what sits at the lock's path
};

// What the window is constructed with.
struct WindowInputs {
    std::filesystem::path settingsFile;  // may be empty
    boosters::FetchOperation fetch;
};

class EntryPlatform {
public:
    virtual ~EntryPlatform() = default;

    virtual LockAttempt takeInstanceLock() = 0;   // interactive: machine-wide
    virtual LockAttempt takeSelfCheckLock() = 0;  // self-check: one of its own per process
    // The instance lock is held elsewhere: asks the instance that holds it to bring its
    // window to the front (restored when minimised), and returns at once whether that was
    // heard or not (another user's instance, one still starting or ending, cannot be
    // reached). Shows nothing of its own.
    virtual void activateRunningInstance() = 0;
    // One line on standard error.
    virtual void reportError(const std::string& message) = 0;
    // Text for standard output, as is.
    virtual void writeOutput(const std::string& text) = 0;
    virtual bool initialiseDisplay() = 0;  // false: no display to open
    virtual std::filesystem::path settingsFilePath() = 0;
    virtual void startTelemetry(const std::filesystem::path& folder) = 0;
    virtual WindowInputs interactiveInputs() = 0;
    // Isolated settings, a download of its own, a game folder; nullopt when that failed.
    virtual std::optional<WindowInputs> prepareSelfCheck() = 0;
    virtual bool loadSkin() = 0;
    virtual void showSkinFailure() = 0;
    virtual void constructWindow(WindowInputs inputs) = 0;
    // False when no window results; `failure` then says why (for a layout that does not
    // build: the skin file, what was expected and where).
    virtual bool createWindow(std::string& failure) = 0;
    virtual void showWindowFailure(const std::string& text) = 0;  // a message box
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
