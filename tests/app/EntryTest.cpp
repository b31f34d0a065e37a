/*
 * Tests the program's entry point: how the command line picks a mode, and the order in which
 * runEntry calls the platform interface while starting up and shutting down. RecordingPlatform is
 * a fake platform. It appends the name of each call to a list, fails any steps the test names, and
 * returns a lock outcome the test chooses. Each test sets those fields, calls runEntry, and
 * compares the exit code and the full step list with an expected sequence. Expected sequences are
 * built with join from shared prefixes and the kShutDown tail.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/Entry.h"
#include "remote/AppVersion.h"

namespace {

using app::LockOutcome;

// Records every platform step by name; `fail` names the steps that fail.
class RecordingPlatform : public app::EntryPlatform {
public:
    // Each call appends here in order. Tests compare the whole vector, so any new record call
    // shifts every expected sequence.
    std::vector<std::string> steps;
    // Only step() reads this set. Methods that merely record cannot be made to fail.
    std::set<std::string> fail;
    // Both lock methods return this outcome. Only Failed comes with a reason text.
    LockOutcome lock = LockOutcome::Acquired;
    std::vector<std::string> errors;        // lines for standard error
    std::string output;                     // standard output
    std::vector<std::string> messageBoxes;  // texts of the window-failure message box
    // The telemetry test expects the telemetry folder to be this path with "user.ini" replaced by
    // "sentry".
    std::filesystem::path settings = "/home/u/.local/share/VESK2/user.ini";
    std::filesystem::path telemetryFolder;
    std::filesystem::path windowSettings;

    // FailuresSayWhy expects this reason to appear in standard error after "single-instance lock:
    // ".
    app::LockAttempt takeInstanceLock() override {
        record("instanceLock");
        return {lock, lock == LockOutcome::Failed ? "/tmp/x.lock: a directory" : ""};
    }
    app::LockAttempt takeSelfCheckLock() override {
        record("selfCheckLock");
        return {lock, lock == LockOutcome::Failed ? "no lock file" : ""};
    }
    void activateRunningInstance() override { record("activate"); }
    void reportError(const std::string& message) override {
        record("stderr");
        errors.push_back(message);
    }
    void writeOutput(const std::string& text) override {
        record("stdout");
        output += text;
    }
    bool initialiseDisplay() override { return step("display"); }
    // The comma operator records the call first and then returns the settings field.
    std::filesystem::path settingsFilePath() override { return record("settingsPath"), settings; }
    void startTelemetry(const std::filesystem::path& folder) override {
        record("telemetry");
        telemetryFolder = folder;
    }
    // The settings path comes from the settings field, and the callback ignores its flag and
    // returns a default Response.
    app::WindowInputs interactiveInputs() override {
        record("inputs");
        return {settings, [](const std::atomic<bool>&) { return boosters::Response{}; }};
    }
    // Returning nullopt when "prepare" fails leads to exit code 3, and no "destroy" step follows.
    std::optional<app::WindowInputs> prepareSelfCheck() override {
        if (!step("prepare"))
            return std::nullopt;
        // This path differs from the interactive default, so the last test can tell which inputs
        // reached the window.
        return app::WindowInputs{"/tmp/check/user.ini", {}};
    }
    // Keeps the settings file the window received, so tests can check which inputs were passed in.
    void constructWindow(app::WindowInputs inputs) override {
        record("construct");
        windowSettings = inputs.settingsFile;
    }
    bool loadSkin() override { return step("skin"); }
    void showSkinFailure() override { record("messageBox"); }
    // The reason goes into the out parameter. FailuresSayWhy expects it appended to
    // kWindowFailureText after a newline.
    bool createWindow(std::string& failure) override {
        if (step("create"))
            return true;
        failure = "MainWindow.xml: malformed XML (line 3, column 1)";
        return false;
    }
    void showWindowFailure(const std::string& text) override {
        record("windowBox");
        messageBoxes.push_back(text);
    }
    void centreAndShow() override { record("show"); }
    void runMessageLoop() override { record("loop"); }
    bool runSelfCheck() override { return step("check"); }
    void storeClipboard() override { record("clipboard"); }
    void destroyWindow() override { record("destroy"); }
    void releaseInputs() override { record("releaseInputs"); }
    void releaseUiResources() override { record("releaseUi"); }
    void stopTelemetry() override { record("stopTelemetry"); }
    void releaseLock() override { record("releaseLock"); }

private:
    void record(const std::string& name) { steps.push_back(name); }
    // The name is recorded even when the step fails, so a failing step still appears in the
    // expected sequence.
    bool step(const std::string& name) {
        record(name);
        return !fail.contains(name);
    }
};

using Steps = std::vector<std::string>;

// This tail follows every path that reached the skin step, including a failed skin. The
// preparation-failure row spells out the same tail without "destroy".
const Steps kShutDown = {"destroy", "releaseInputs", "releaseUi", "stopTelemetry", "releaseLock"};

// head is taken by value, so shared prefixes such as start are not modified. For example,
// join({"a"}, {"b", "c"}) gives {"a", "b", "c"}.
Steps join(Steps head, const Steps& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The rows show a case-sensitive substring match for the self-check switch in any argument after
// the first. Help and version must match a whole argument, and help beats version. So {"vesk2",
// "--smoke-test", "--version", "--help"} yields Help.
TEST(EntryTest, ModeComesFromTheSwitchAnywhereCaseSensitive) {
    struct Case {
        std::vector<std::string> arguments;
        app::Mode mode;
    };
    const Case cases[] = {
        {{"vesk2"}, app::Mode::Interactive},
        {{"vesk2", "--smoke-test"}, app::Mode::SelfCheck},
        {{"vesk2", "x", "pre--smoke-testpost"}, app::Mode::SelfCheck},
        {{"vesk2", "--SMOKE-TEST"}, app::Mode::Interactive},
        {{"vesk2", "--smoke", "-test"}, app::Mode::Interactive},
        // The program's own name is not part of the command line.
        {{"/opt/--smoke-test/vesk2"}, app::Mode::Interactive},
        {{"/opt/--help/vesk2"}, app::Mode::Interactive},
        // The informational switches are whole arguments, and win over the self-check.
        {{"vesk2", "--help"}, app::Mode::Help},
        {{"vesk2", "-h"}, app::Mode::Help},
        {{"vesk2", "--smoke-test", "--version", "--help"}, app::Mode::Help},
        {{"vesk2", "--version"}, app::Mode::Version},
        {{"vesk2", "--smoke-test", "--version"}, app::Mode::Version},
        {{"vesk2", "--help--smoke-test"}, app::Mode::SelfCheck},
        {{"vesk2", "--HELP", "--versions", "-help"}, app::Mode::Interactive},
    };
    for (const Case& c : cases) {
        // Printing the arguments identifies the failing row, since the rows have no names.
        EXPECT_EQ(app::modeFromArguments(c.arguments), c.mode)
            << ::testing::PrintToString(c.arguments);
    }
}

// One row per way through the entry: what fails, the exit code, and every step in order.
TEST(EntryTest, StartUpAndShutDownOrders) {
    // name labels failures, and lock and fail configure the fake. exitCode and steps are the
    // expected results.
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        LockOutcome lock;
        std::set<std::string> fail;
        int exitCode;
        Steps steps;
    };
    const std::vector<std::string> interactive = {"vesk2"};
    const std::vector<std::string> check = {"vesk2", "--smoke-test"};
    // Telemetry appears here only because the default settings path is non-empty.
    const Steps start = {"instanceLock", "display", "settingsPath", "telemetry", "inputs", "skin"};
    // Self-check skips settingsPath, telemetry and inputs, yet its shut-down still includes
    // stopTelemetry.
    const Steps checkStart = {"selfCheckLock", "display", "prepare", "skin"};
    // Across the rows, exit code 0 means closed, busy or passed. Code 1 means a lock, display or
    // window failure, 2 a failed check, and 3 a failed skin or preparation. A busy lock in
    // self-check records no "activate".
    const Case cases[] = {
        {"closed normally",
         interactive,
         LockOutcome::Acquired,
         {},
         0,
         join(start, join({"construct", "create", "show", "loop", "clipboard"}, kShutDown))},
        {"another instance: its window comes forward",
         interactive,
         LockOutcome::Busy,
         {},
         0,
         {"instanceLock", "activate"}},
        {"lock failed", interactive, LockOutcome::Failed, {}, 1, {"instanceLock", "stderr"}},
        {"check lock failed", check, LockOutcome::Failed, {}, 1, {"selfCheckLock", "stderr"}},
        {"no display",
         interactive,
         LockOutcome::Acquired,
         {"display"},
         1,
         {"instanceLock", "display", "releaseLock"}},
        {"skin failed",
         interactive,
         LockOutcome::Acquired,
         {"skin"},
         3,
         join(start, join({"messageBox"}, kShutDown))},
        {"window failed: message box",
         interactive,
         LockOutcome::Acquired,
         {"create"},
         1,
         join(start, join({"construct", "create", "windowBox"}, kShutDown))},
        {"check window failed: standard error, no message box",
         check,
         LockOutcome::Acquired,
         {"create"},
         1,
         join(checkStart, join({"construct", "create", "stderr"}, kShutDown))},
        {"check passed",
         check,
         LockOutcome::Acquired,
         {},
         0,
         join(checkStart, join({"construct", "create", "check"}, kShutDown))},
        {"check failed",
         check,
         LockOutcome::Acquired,
         {"check"},
         2,
         join(checkStart, join({"construct", "create", "check"}, kShutDown))},
        {"check preparation failed",
         check,
         LockOutcome::Acquired,
         {"prepare"},
         3,
         {"selfCheckLock", "display", "prepare", "releaseInputs", "releaseUi", "stopTelemetry",
          "releaseLock"}},
        {"check without skin: no message box",
         check,
         LockOutcome::Acquired,
         {"skin"},
         3,
         join(checkStart, kShutDown)},
        {"check beside a running instance", check, LockOutcome::Busy, {}, 0, {"selfCheckLock"}},
    };
    for (const Case& c : cases) {
        // A fresh platform per row keeps steps and failures from carrying over between rows.
        RecordingPlatform platform;
        platform.lock = c.lock;
        platform.fail = c.fail;
        EXPECT_EQ(app::runEntry(c.arguments, platform), c.exitCode) << c.name;
        EXPECT_EQ(platform.steps, c.steps) << c.name;
    }
}

// What the user is told when the lock or the window fails: the reason the platform gave,
// the skin file's name included.
TEST(EntryTest, FailuresSayWhy) {
    RecordingPlatform lockFailed;
    lockFailed.lock = LockOutcome::Failed;
    EXPECT_EQ(app::runEntry({"vesk2"}, lockFailed), 1);
    // Exactly one error line is expected, so the lock failure is reported once.
    ASSERT_EQ(lockFailed.errors.size(), 1u);
    EXPECT_NE(lockFailed.errors[0].find("single-instance lock: /tmp/x.lock: a directory"),
              std::string::npos)
        << lockFailed.errors[0];

    RecordingPlatform windowFailed;
    windowFailed.fail = {"create"};
    EXPECT_EQ(app::runEntry({"vesk2"}, windowFailed), 1);
    ASSERT_EQ(windowFailed.messageBoxes.size(), 1u);
    EXPECT_EQ(windowFailed.messageBoxes[0], std::string(app::kWindowFailureText) +
                                                "\nMainWindow.xml: malformed XML (line 3, "
                                                "column 1)");
    // In interactive mode the window failure goes only to the message box, never to standard
    // error.
    EXPECT_TRUE(windowFailed.errors.empty());
}

// --help and --version print and end before the lock and the display: they answer beside
// a running instance and where no display can be opened.
TEST(EntryTest, InformationalSwitchesPrintAndTouchNothing) {
    struct Case {
        std::vector<std::string> arguments;
        std::string firstLine;
    };
    const std::string version(boosters::kAppVersion);
    // The printed name is the first argument without its directory or ".exe". An empty first
    // argument falls back to "vesk2".
    const Case cases[] = {
        {{"/usr/bin/vesk2", "--help"}, "usage: vesk2 [--smoke-test | --version | --help]"},
        {{"vesk2", "--version"}, "vesk2 " + version},
        // Windows: the usage names the program as it was started.
        {{"C:\\Tools\\vesk2-translate.exe", "--version"}, "vesk2-translate " + version},
        {{"", "--version"}, "vesk2 " + version},
    };
    for (const Case& c : cases) {
        // Busy locks and a failing display must not change the result, which shows printing
        // happens before either is reached.
        for (LockOutcome lock : {LockOutcome::Acquired, LockOutcome::Busy}) {
            RecordingPlatform platform;
            platform.lock = lock;
            platform.fail = {"display"};
            EXPECT_EQ(app::runEntry(c.arguments, platform), 0);
            // A single "stdout" step means the whole text is written in one writeOutput call.
            EXPECT_EQ(platform.steps, Steps{"stdout"});
            // Only the first line is compared, so text after it may change freely.
            EXPECT_EQ(platform.output.substr(0, platform.output.find('\n')), c.firstLine)
                << platform.output;
            // The output must end with a newline.
            EXPECT_EQ(platform.output.back(), '\n');
        }
    }
}

TEST(EntryTest, TelemetryFolderSitsBesideTheSettingsAndNeedsThem) {
    RecordingPlatform platform;
    // The exit code is not checked here; only the recorded paths matter.
    app::runEntry({"vesk2"}, platform);
    EXPECT_EQ(platform.telemetryFolder, "/home/u/.local/share/VESK2/sentry");
    EXPECT_EQ(platform.windowSettings, platform.settings);

    RecordingPlatform noSettings;
    // With an empty settings path, runEntry still returns 0, skips telemetry and passes an empty
    // path to the window.
    noSettings.settings.clear();
    EXPECT_EQ(app::runEntry({"vesk2"}, noSettings), 0);
    EXPECT_EQ(std::count(noSettings.steps.begin(), noSettings.steps.end(), "telemetry"), 0);
    EXPECT_TRUE(noSettings.windowSettings.empty());  // the window still opens without them

    RecordingPlatform check;
    app::runEntry({"vesk2", "--smoke-test"}, check);
    // The self-check window gets the prepared path instead of the settings field.
    EXPECT_EQ(check.windowSettings, "/tmp/check/user.ini");
}

}  // namespace
