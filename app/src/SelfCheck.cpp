/*
 * Builds a throwaway world for the self-check and drives the real main window through it. prepare
 * makes a private temporary folder holding a settings path, a fake game folder with a marker
 * executable, the extracted payload bytes and scripted desktop services. inputs() hands the window
 * that settings file and a fetch that always answers with the built-in document. runSelfCheck then
 * plays a fixed list of steps in order, each leaning on the ones before it (install needs the
 * picked folder, restore needs the install), and stops at the first that fails. The window is
 * always closed afterwards, and the fixture's destructor removes the whole folder.
 */
#include "app/SelfCheck.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string_view>
#include <system_error>
#include <utility>

#include "kit/Control.h"
#include "kit/Event.h"
#include "kit/Notification.h"
#include "platform/DurableFile.h"
#include "platform/PathText.h"
#include "translation/GameFolder.h"
#include "ui/MainWindow.h"

namespace app {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every fetch in the self-check answers with this document and status 200; its first item is row
// 0, which the copy step clicks.
const char* const kSelfCheckDocument = R"({
  "items": [
    {"name": "UU", "duration": "7天", "code": "SELFCHECK-UU",
     "tutorialUrl": "https://vesk2.example/tutorial/uu"},
    {"name": "奇游", "duration": "3天", "code": "SELFCHECK-QY",
     "tutorialUrl": "https://vesk2.example/tutorial/qiyou"}
  ],
  "moreUrl": "https://vesk2.example/boosters",
  "translationDisabled": false,
  "updateVersion": "v9.9.9",
  "updateUrl": "https://vesk2.example/download",
  "websiteUrl": "https://vesk2.example/"
})";

namespace {

// Desktop services that never reach the desktop: the picker answers the game folder, and
// clipboard and browser uses are only counted.
class ScriptedDesktop : public ui::DesktopServices {
public:
    // The folder handed back by every pick.
    explicit ScriptedDesktop(fs::path folder) : folder_(std::move(folder)) {}

    // Answers Picked at once, whatever the parent window, start folder or title, so no dialog
    // appears and the browse step needs no user.
    ui::FolderPick pickFolder(void*, const fs::path&, const std::string& = {}) override {
        return {ui::FolderPick::Outcome::Picked, folder_};
    }
    // Counts the use instead of touching the clipboard; copyReachesObserver compares the count
    // before and after a click.
    bool copyText(const std::string&) override {
        ++uses;
        return true;
    }
    void storeClipboard() override {}
    bool openUri(const std::string&) override {
        ++uses;
        return true;
    }

    // Copy and open calls so far, read through SelfCheckFixture::outwardUses.
    int uses = 0;

private:
    fs::path folder_;
};

// A private folder under the system's temporary folder, under its link-free real path: the
// window takes a picked folder in that form, and the script compares the two.
fs::path makePrivateFolder(std::error_code& error) {
    // On failure the path returned is empty and `error` holds the cause; prepare treats an empty
    // root as failure.
    const fs::path temp = fs::temp_directory_path(error);
    if (error) {
        return {};
    }
#ifdef _WIN32
    // No mkdtemp here: random names are drawn until one makes a new folder. The path stays
    // wide, as a user name outside the code page may be part of it.
    constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
    // Six draws from 36 characters per name, at most 100 names.
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = "vesk2-self-check-";
        for (int i = 0; i < 6; ++i) {
            name += kLetters[random() % kLetters.size()];
        }
        const fs::path folder = temp / name;
        // create_directory returns false without an error when the name is taken, so the loop
        // draws again; any real error ends the search.
        if (fs::create_directory(folder, error)) {
            return translation::resolveLinks(folder);
        }
        if (error) {
            return {};
        }
    }
    // All 100 names were taken.
    error = std::make_error_code(std::errc::file_exists);
    return {};
#else
    // mkdtemp writes the created folder's name over the XXXXXX in this buffer, so `pattern` names
    // the folder afterwards.
    std::string pattern = (temp / "vesk2-self-check-XXXXXX").native();  // bytes, as they are
    if (::mkdtemp(pattern.data()) == nullptr) {
        error = std::error_code(errno, std::generic_category());
        return {};
    }
    return translation::resolveLinks(pattern);
#endif
}

// Reads the whole file and compares length, then each byte. A file that cannot be opened counts as
// different, which install reports as missing or differing.
bool sameBytes(const fs::path& file, const std::vector<std::uint8_t>& expected) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return false;
    }
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
    return bytes.size() == expected.size() &&
           std::equal(bytes.begin(), bytes.end(), expected.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

}  // namespace

// Any early return drops `fixture`, and its destructor removes whatever was already created under
// root_.
std::unique_ptr<SelfCheckFixture> SelfCheckFixture::prepare(std::string* error) {
    auto fail = [error](std::string reason) {
        if (error) {
            *error = std::move(reason);
        }
        return nullptr;
    };
    std::unique_ptr<SelfCheckFixture> fixture(new SelfCheckFixture());
    std::error_code ec;
    fixture->root_ = makePrivateFolder(ec);
    if (fixture->root_.empty()) {
        return fail("cannot create a temporary folder: " + ec.message());
    }
    fixture->settingsFile_ = fixture->root_ / "settings" / "VESK2" / "user.ini";
    fixture->gameFolder_ = fixture->root_ / "game" / "VESK2";
    // The first error is kept: once `ec` is set, the loop creates nothing more, and the check
    // below reports it.
    fs::create_directories(fixture->settingsFile_.parent_path(), ec);
    for (const auto& file : translation::payloadFiles) {
        if (!ec) {
            fs::create_directories((fixture->gameFolder_ / file.relativePath()).parent_path(), ec);
        }
    }
    // The marker file must be newly created; the folder is fresh, so any other outcome is a
    // failure.
    if (ec || platform::createNewFile(fixture->gameFolder_ / "Vesk2.exe", "self-check") !=
                  platform::CreateOutcome::Created) {
        return fail("cannot prepare the game folder " +
                    platform::displayPath(fixture->gameFolder_));
    }
    if (!translation::extractPayload(fixture->payload_)) {
        return fail("the payload archive is missing or damaged");
    }
    fixture->desktop_ = std::make_unique<ScriptedDesktop>(fixture->gameFolder_);
    return fixture;
}

// Removes the whole tree, including files a run installed; errors are ignored. root_ is empty only
// when folder creation failed.
SelfCheckFixture::~SelfCheckFixture() {
    std::error_code ignored;
    if (!root_.empty()) {
        fs::remove_all(root_, ignored);
    }
}

// The fetch ignores its cancel flag and never reaches the network, so loadDocument does not depend
// on one.
WindowInputs SelfCheckFixture::inputs() const {
    return {settingsFile_, [](const std::atomic<bool>&) {
                return boosters::Response{200, kSelfCheckDocument};
            }};
}

int SelfCheckFixture::outwardUses() const {
    // prepare sets desktop_ to a ScriptedDesktop, which this cast relies on.
    return static_cast<const ScriptedDesktop&>(*desktop_).uses;
}

// Captures `this`, so the observer must not be used after the fixture is gone. Requests pile up
// until clearRequests.
UiRequestObserver SelfCheckFixture::observer() {
    return [this](const UiRequest& request) { requests_.push_back(request); };
}

namespace {

// One run of the script: each step reports why it did not hold.
class Script {
public:
    // Holds references only: the window, fixture and pump must outlive the script.
    Script(ui::MainWindow& window, SelfCheckFixture& fixture, const EventPump& pump)
        : window_(window), fixture_(fixture), pump_(pump) {}

    // Empty when the step held, else the reason.
    using Step = std::string (Script::*)();

    std::string selectSteam() {
        if (auto why = click("steam"); !why.empty())
            return why;
        return window_.selectedEdition() == game::GameEdition::Steam
                   ? ""
                   : "the Steam edition is not selected";
    }

    std::string setGameFolder() {
        if (auto why = click("browse"); !why.empty())
            return why;
        // Both sides are normalised so a trailing separator or a "." part does not fail the
        // comparison.
        const fs::path expected = fixture_.gameFolder().lexically_normal();
        // The window may show the picked path only after later events, so this pumps for up to 5
        // s.
        if (!waitFor([&] { return window_.currentGamePath().lexically_normal() == expected; },
                     5s)) {
            return "the game path shows \"" + platform::displayPath(window_.currentGamePath()) +
                   "\", not " + platform::displayPath(expected);
        }
        return "";
    }

    std::string loadDocument() {
        using State = boosters::RemoteConfigLoader::State;
        // The wait's result is not used: a timeout and a Failed state both end in the message
        // below.
        waitFor(
            [&] {
                return window_.loaderState() == State::Loaded ||
                       window_.loaderState() == State::Failed;
            },
            10s);
        if (window_.loaderState() != State::Loaded) {
            return "the built-in document was not loaded";
        }
        return "";
    }

    std::string install() {
        // Never let a path the window found for itself take the place of ours.
        if (window_.currentGamePath().lexically_normal() !=
            fixture_.gameFolder().lexically_normal()) {
            return "the window no longer shows the self-check's game folder";
        }
        // Expects the badge text shown after a successful install.
        if (auto why = runTranslateButton("汉化成功"); !why.empty())
            return why;
        // payload()[i] holds the bytes of payloadFiles[i]; the two run in the same order.
        for (std::size_t i = 0; i < translation::kPayloadFileCount; ++i) {
            const fs::path file =
                fixture_.gameFolder() / translation::payloadFiles[i].relativePath();
            if (!sameBytes(file, fixture_.payload()[i])) {
                return platform::displayPath(file) + " is missing or differs from the payload";
            }
        }
        return "";
    }

    std::string restore() {
        if (auto why = runTranslateButton("未汉化"); !why.empty())
            return why;
        for (const auto& payloadFile : translation::payloadFiles) {
            const fs::path file = fixture_.gameFolder() / payloadFile.relativePath();
            std::error_code ec;
            // symlink_status does not follow links, so a link left behind counts as still there,
            // even when its target is gone.
            if (fs::exists(fs::symlink_status(file, ec))) {
                return platform::displayPath(file) + " is still there";
            }
        }
        return "";
    }

    std::string copyReachesObserver() {
        fixture_.clearRequests();
        const int usesBefore = fixture_.outwardUses();
        if (auto why = click("copy0"); !why.empty())
            return why;
        // A single request equal to this one must arrive: a copy of row 0 carrying the game path
        // as the window shows it.
        const UiRequest expected{UiRequest::CopyCode, 0,
                                 platform::displayPath(window_.currentGamePath()), 0};
        if (fixture_.requests().size() != 1 || !(fixture_.requests().front() == expected)) {
            return "the observer received " + std::to_string(fixture_.requests().size()) +
                   " request(s), not exactly one copy request for row 0";
        }
        if (fixture_.outwardUses() != usesBefore) {
            return "the window used the clipboard or the browser despite the observer";
        }
        return "";
    }

    std::string updateOpensDialog() {
        if (auto why = click("update"); !why.empty())
            return why;
        // A condition that is never true just lets queued events run for 20 ms.
        pump_([] { return false; }, 20ms);
        if (!window_.isDialogOpen() || !window_.isUpdateDialog() || !visible("serviceModal")) {
            return "the update dialog did not open";
        }
        return "";
    }

    std::string escapeClosesDialog() {
        // The key goes straight to the window, without the kit's focus handling.
        window_.keyDown(kit::kKeyEscape);
        pump_([] { return false; }, 20ms);
        if (window_.isDialogOpen() || visible("serviceModal")) {
            return "the dialog is still open";
        }
        return "";
    }

    // Returns false when the window is not destroyed within 5 s.
    bool closeWindow() {
        window_.close(0);
        return pump_([&] { return window_.isDestroyed(); }, 5s);
    }

private:
    bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
        return pump_(condition, limit);
    }

    bool visible(std::string_view name) const {
        const kit::Control* control = window_.findControl(name);
        return control != nullptr && control->isVisible();
    }

    std::string text(std::string_view name) const {
        const kit::Control* control = window_.findControl(name);
        return control ? std::string(control->displayText()) : std::string();
    }

    // A click as the kit reports it: only an enabled control sends one.
    std::string click(std::string_view name) {
        kit::Control* control = window_.findControl(name);
        if (control == nullptr) {
            return "the layout has no control \"" + std::string(name) + "\"";
        }
        if (!control->isEnabled()) {
            return "\"" + std::string(name) + "\" is disabled";
        }
        window_.sendNotify(control, kit::kNotifyClick);
        return "";
    }

    // Clicks "translate" and waits for the run to finish with the badge showing `badge`.
    std::string runTranslateButton(const std::string& badge) {
        if (auto why = click("translate"); !why.empty())
            return why;
        // The run's end is waited for, whatever its result: a run that ends otherwise (the
        // operation lock held by another instance, say) is told at once, not timed out.
        const bool finished =
            waitFor([&] { return !window_.isBusy() && !window_.isRunUnderWay(); }, 90s);
        // A timeout and a wrong badge are reported alike, with the busy flag and the toast text to
        // tell them apart.
        if (!finished || text("translationStatus") != badge) {
            // The toast carries the run's own account of a failure.
            return "the badge shows \"" + text("translationStatus") +
                   "\" (busy: " + (window_.isBusy() ? "yes" : "no") + "), not \"" + badge +
                   "\"; the toast says \"" + text("floating_text") + "\"";
        }
        return "";
    }

    ui::MainWindow& window_;
    SelfCheckFixture& fixture_;
    const EventPump& pump_;
};

}  // namespace

bool runSelfCheck(ui::MainWindow& window, SelfCheckFixture& fixture, const EventPump& pump,
                  std::FILE* log) {
    struct NamedStep {
        const char* name;
        Script::Step step;
    };
    // The order matters: each step relies on the state the earlier ones left behind.
    static constexpr NamedStep kSteps[] = {
        {"the Steam edition is selected", &Script::selectSteam},
        {"the game folder is set", &Script::setGameFolder},
        {"the remote document is loaded", &Script::loadDocument},
        {"translate installs the localisation", &Script::install},
        {"restore removes the localisation", &Script::restore},
        {"a copy click reaches the observer", &Script::copyReachesObserver},
        {"the update button opens the update dialog", &Script::updateOpensDialog},
        {"Escape closes the dialog", &Script::escapeClosesDialog},
    };
    Script script(window, fixture, pump);
    bool passed = true;
    int number = 1;
    // Stops at the first failure. `number` only advances on a pass, so the failed step is logged
    // with its 1-based position.
    for (const NamedStep& step : kSteps) {
        const std::string why = (script.*step.step)();
        if (!why.empty()) {
            std::fprintf(log, "self-check: step %d failed: %s: %s\n", number, step.name,
                         why.c_str());
            passed = false;
            break;
        }
        std::fprintf(log, "self-check: step %d passed: %s\n", number, step.name);
        ++number;
    }
    // The window is closed even after a failed step, so it is gone before the caller's shut-down.
    // A close failure is logged only when every step passed, so the first failure stays the one
    // reported.
    if (!script.closeWindow() && passed) {
        std::fprintf(log, "self-check: failed: the window did not close\n");
        passed = false;
    }
    // The last line of the log states the overall result.
    std::fprintf(log, passed ? "self-check: passed\n" : "self-check: FAILED\n");
    return passed;
}

}  // namespace app
