#pragma once

// The self-check mode ("--smoke-test"): a scripted run of the real window with inputs of
// its own, so that a build can be checked on any machine without touching the user's
// settings or game.
//
// Preparation (SelfCheckFixture::prepare; a failure is exit code 3):
//   - a private temporary folder holding the settings file's folder and a game folder
//     (with the game's two content folders and a marker file, so the folder is accepted);
//   - the decoded payload, to compare the installed files with;
//   - a download operation that answers at once with a built-in accepted document (two
//     accelerators, a newer version than ours);
//   - desktop services whose folder picker answers the game folder and which record any
//     clipboard or browser use;
//   - a request observer that records the window's outward requests.
//
// The check (runSelfCheck; exit code 0 or 2) drives the window through its notification
// path, step by step, and stops at the first step that does not hold:
//   1. a click on "steam" selects the Steam edition;
//   2. a click on "browse" sets the game folder (the picker answers it);
//   3. the built-in document is loaded;
//   4. a click on "translate" installs: badge "汉化成功", both payload files present and
//      equal to the payload;
//   5. a click on "translate" again restores: badge "未汉化", both files gone;
//   6. a click on "copy0" reaches the observer (and not the clipboard);
//   7. a click on "update" opens the update dialog;
//   8. Escape closes it.
// Afterwards the window is closed. The fixture removes its folder when destroyed.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Entry.h"
#include "app/UiRequest.h"
#include "ui/DesktopServices.h"
#include "translation/Payload.h"

namespace ui {
class MainWindow;
}

namespace app {

// The built-in remote document the self-check's download answers with.
extern const char* const kSelfCheckDocument;

class SelfCheckFixture {
public:
    // Null, with the reason in `error`, when anything could not be prepared; whatever was
    // made by then is removed again.
    static std::unique_ptr<SelfCheckFixture> prepare(std::string* error);
    ~SelfCheckFixture();
    SelfCheckFixture(const SelfCheckFixture&) = delete;
    SelfCheckFixture& operator=(const SelfCheckFixture&) = delete;

    // The window's inputs: the isolated settings file and the built-in download.
    WindowInputs inputs() const;
    const std::filesystem::path& root() const { return root_; }
    const std::filesystem::path& settingsFile() const { return settingsFile_; }
    const std::filesystem::path& gameFolder() const { return gameFolder_; }
    const translation::PayloadData& payload() const { return payload_; }

    ui::DesktopServices& desktop() { return *desktop_; }
    // Clipboard and browser uses seen by desktop().
    int outwardUses() const;

    // The observer to attach to the window, and what it received.
    UiRequestObserver observer();
    const std::vector<UiRequest>& requests() const { return requests_; }
    void clearRequests() { requests_.clear(); }

private:
    SelfCheckFixture() = default;

    std::filesystem::path root_;
    std::filesystem::path settingsFile_;
    std::filesystem::path gameFolder_;
    translation::PayloadData payload_;
    std::unique_ptr<ui::DesktopServices> desktop_;
    std::vector<UiRequest> requests_;
};

// Runs the UI thread's events until the condition holds or the time is up; answers
// whether it holds. The real program passes hosts::pumpEventsUntil.
using EventPump =
    std::function<bool(const std::function<bool()>& done, std::chrono::milliseconds limit)>;

// Runs the check on `window`, created with fixture.inputs(), fixture.desktop() and
// fixture.observer(). Prints each step, and the first failing one with the reason, to
// `log` (standard error in the program). Closes the window at the end. True when every
// step held.
bool runSelfCheck(ui::MainWindow& window, SelfCheckFixture& fixture, const EventPump& pump,
                  std::FILE* log);

}  // namespace app
