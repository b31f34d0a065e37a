// The game path panel of MainWindow: the edition toggle pair, the path field with its
// feedback row, detection, the folder picker and saving the path per edition.
//
// gamePath and pathIsExplicit change by two rules only:
//   - explicit assignment of p (a saved path, or one the user chose): gamePath = p,
//     pathIsExplicit = !p.empty();
//   - offer of a detected p with a force flag: taken only when p is not empty and
//     (!pathIsExplicit || force); then pathIsExplicit = false.
// So detection never replaces a saved or chosen path unless the user asked for it.
//
// A loaded, detected or picked folder is resolved to its link-free real path first, so
// that what is shown, saved and installed into is the path the install's link check takes,
// and then to the game folder it stands for (translation::resolveGameDirectory): a player
// who picks the inner "Vesk2" folder sees, saves and installs into the game folder.
//
// The badge compares the payload files with the payload's sizes and CRC-32s. Reading the
// files for their CRC-32 runs on a worker, polled on kStatusTimerId; each answer is kept
// with the size and modification time of both files, and used as long as they stay.

#include <chrono>
#include <future>
#include <optional>

#include "game/GameDiscovery.h"
#include "game/SettingsStore.h"
#include "game/SteamDiscovery.h"
#include "kit/Button.h"
#include "platform/PathText.h"
#include "translation/GameFolder.h"
#include "translation/Status.h"
#include "ui/DesktopServices.h"
#include "ui/MainWindow.h"

namespace ui {

namespace {

// Colours of one edition button, selected or not.
struct EditionButtonStyle {
    kit::Color bk;
    kit::Color border;
    kit::Color text;
    kit::Color hotBk;
    kit::Color pushedBk;
};

constexpr EditionButtonStyle kSelectedEdition{0xFF5C39D4, 0, 0xFFF7F4FF, 0xFF8055EE, 0xFF5C39D4};
constexpr EditionButtonStyle kOtherEdition{0xFF242047, 0, 0xFFB7AECF, 0xFF514180, 0xFF41376E};

void styleEditionButton(kit::Control* control, const EditionButtonStyle& style) {
    kit::Button* button = control != nullptr ? control->asButton() : nullptr;
    if (button == nullptr) {
        return;
    }
    button->setBkColor(style.bk);
    button->setBorderColor(style.border);
    button->setTextColor(style.text);
    button->setHotBkColor(style.hotBk);
    button->setPushedBkColor(style.pushedBk);
    button->invalidate();
}

// Where the folder picker opens: the current game folder; else, for the Steam edition,
// the folder of the Steam library where Steam installs its games (or the library itself);
// else nowhere in particular (empty: the desktop services choose).
std::filesystem::path pickerStartFolder(const std::filesystem::path& gamePath,
                                        game::GameEdition edition) {
    std::error_code error;
    if (!gamePath.empty() && std::filesystem::is_directory(gamePath, error)) {
        return gamePath;
    }
    if (edition != game::GameEdition::Steam) {
        return {};
    }
    const std::filesystem::path root = game::findSteamRoot().path;
    if (root.empty()) {
        return {};
    }
    const std::filesystem::path games = root / "steamapps" / "common";
    return std::filesystem::is_directory(games, error) ? games : root;
}

}  // namespace

void MainWindow::assignExplicitPath(const std::filesystem::path& p) {
    gamePath = p;
    pathIsExplicit = !p.empty();
}

void MainWindow::offerDetectedPath(const std::filesystem::path& p, bool force) {
    if (!p.empty() && (!pathIsExplicit || force)) {
        gamePath = p;
        pathIsExplicit = false;
    }
}

void MainWindow::styleEditionButtons() {
    const bool steam = edition == game::GameEdition::Steam;
    styleEditionButton(findControl("steam"), steam ? kSelectedEdition : kOtherEdition);
    styleEditionButton(findControl("quilla"), steam ? kOtherEdition : kSelectedEdition);
}

void MainWindow::selectEdition(game::GameEdition e) {
    // Any value other than Steam counts as Quilla.
    edition = e == game::GameEdition::Steam ? game::GameEdition::Steam : game::GameEdition::Quilla;
    gamePath.clear();
    pathIsExplicit = false;
    const std::filesystem::path saved =
        translation::resolveLinks(game::loadGamePath(settingsFile, edition));
    const std::filesystem::path resolved = translation::resolveGameDirectory(saved);
    assignExplicitPath(resolved.empty() ? saved : resolved);
    // A folder inside the game folder, saved by an earlier version, is saved as the game
    // folder now.
    if (!resolved.empty() && resolved != saved &&
        !game::saveGamePath(settingsFile, edition, resolved)) {
        showToast(text("settingsSaveFailed"));
    }
    styleEditionButtons();
    if (resolved.empty() || resolved == saved) {
        showToast({});
    }
    if (gamePath.empty()) {
        detectGamePath(false);
    } else {
        refreshStatus();
    }
}

void MainWindow::detectGamePath(bool force) {
    if (pathIsExplicit && !force) {
        return;
    }
    const std::filesystem::path found = translation::resolveLinks(game::findGameDirectory(edition));
    offerDetectedPath(found, force);
    refreshStatus();
    if (found.empty()) {
        showToast(text(edition == game::GameEdition::Steam ? "steamNotFound" : "quillaNotFound"));
        return;
    }
    showToast({});
    // A detected path is saved although it is not explicit: at the next start it comes
    // back from the settings file.
    if (!game::saveGamePath(settingsFile, edition, found)) {
        showToast(text("settingsSaveFailed"));
    }
}

void MainWindow::browseGamePath() {
    // The picker runs the event loop while it is open; a second click on "browse" or the
    // path field meanwhile must not stack a second picker on the first.
    if (picking) {
        return;
    }
    picking = true;
    const ui::FolderPick pick =
        desktop.pickFolder(pickerParent, pickerStartFolder(gamePath, edition), text("windowTitle"));
    picking = false;
    // The pointer was over the picker while it ran, and the desktop need not say that it
    // left the window: no control stays hot until the pointer moves here again.
    mouseLeave();
    switch (pick.outcome) {
        case ui::FolderPick::Outcome::Cancelled:
            return;  // the user's choice: nothing to report
        case ui::FolderPick::Outcome::Failed:
            showToast(text("browseFailed"));
            return;
        case ui::FolderPick::Outcome::Picked:
            break;
    }
    const std::filesystem::path accepted =
        translation::resolveGameDirectory(translation::resolveLinks(pick.path));
    if (accepted.empty()) {
        showToast(text("invalidGamePath"));
        return;
    }
    showToast({});
    // The game folder, in its link-free form, is what is shown and saved.
    setGamePath(accepted);
}

void MainWindow::setGamePath(const std::filesystem::path& p) {
    assignExplicitPath(p);
    refreshStatus();
    if (p.empty() || translation::normalizeGameDirectory(p).empty()) {
        return;  // shown but not saved
    }
    if (!game::saveGamePath(settingsFile, edition, p)) {
        showToast(text("settingsSaveFailed"));
    }
}

void MainWindow::setPayloadFacts(std::optional<translation::PayloadFacts> facts) {
    payloadFacts = std::move(facts);
    statusAnswers.clear();
}

void MainWindow::refreshStatus(bool settle) {
    // A Linux folder name need not be UTF-8; the stray bytes are shown as U+FFFD.
    const std::string shownPath = platform::displayPath(gamePath);
    if (kit::Control* field = findControl("gamePath")) {
        field->setText(shownPath.empty() ? text("pathPlaceholder") : shownPath);
        field->setToolTip(shownPath);
    }
    setControlVisible("pathFeedback", !translation::normalizeGameDirectory(gamePath).empty());
    setTranslatedStatus(currentStatus(settle));
}

bool MainWindow::currentStatus(bool settle) {
    if (!payloadFacts) {
        return false;
    }
    const translation::StatusStamp stamp = translation::statusStamp(gamePath);
    if (const auto quick = translation::quickStatus(gamePath, stamp, *payloadFacts)) {
        return *quick;
    }
    const auto keptAnswer = [&]() -> std::optional<bool> {
        const auto kept = statusAnswers.find(gamePath);
        if (kept != statusAnswers.end() && kept->second.stamp == stamp) {
            return kept->second.translated;
        }
        return std::nullopt;
    };
    if (const auto kept = keptAnswer()) {
        return *kept;
    }
    if (!settle) {
        if (statusResult.valid()) {
            // One check at a time; one for another folder ends first, and its tick asks
            // again. Until then the badge stays as it is.
            return translated;
        }
        try {
            statusResult =
                std::async(std::launch::async, translation::checkStatus, gamePath, *payloadFacts);
            if (setTimer(kStatusTimerId, kStatusTimerPeriodMs)) {
                return translated;
            }
        } catch (...) {
            // No thread could be started: the check runs here.
        }
    }
    // The answer is needed now (a click decides on it, or nothing would poll a worker):
    // take the check under way when it is this folder's, else check here.
    collectStatusCheck(true);
    if (const auto kept = keptAnswer()) {
        return *kept;
    }
    const translation::StatusAnswer answer = translation::checkStatus(gamePath, *payloadFacts);
    keepStatus(answer);
    return answer.translated;
}

void MainWindow::keepStatus(const translation::StatusAnswer& answer) {
    if (answer.stable) {
        statusAnswers.insert_or_assign(answer.gameFolder, answer);
    }
}

bool MainWindow::collectStatusCheck(bool wait) {
    if (!statusResult.valid()) {
        return false;
    }
    if (wait) {
        statusResult.wait();
    } else if (statusResult.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        return false;
    }
    killTimer(kStatusTimerId);
    try {
        keepStatus(statusResult.get());  // the future is empty afterwards
    } catch (...) {
        // checkStatus raises nothing for file-system errors: nothing to keep otherwise.
    }
    return true;
}

void MainWindow::onStatusTimer() {
    if (collectStatusCheck(false)) {
        refreshStatus();
    }
}

}  // namespace ui
