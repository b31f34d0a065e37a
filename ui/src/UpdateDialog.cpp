// The update check and the window's one modal dialog, in two variants: the update offer
// and the notice that the localisation service cannot be used.
//
// Keys while the dialog is open (every key is consumed):
//
//   | key            | update offer                                  | service notice |
//   |----------------|-----------------------------------------------|----------------|
//   | Escape         | close                                         | close          |
//   | Tab            | dialogUpdate <-> dialogLater                  | dialogConfirm  |
//   | Enter or Space | on dialogLater: close; else open updateUrl,   | close          |
//   |                | and close only when the browser was launched  |                |

#include <string>

#include "kit/Container.h"
#include "kit/Event.h"
#include "kit/Label.h"
#include "remote/RemoteConfig.h"
#include "ui/MainWindow.h"

namespace ui {

namespace {

// Card geometry of the two variants, in layout pixels.
constexpr kit::Rect kUpdatePanelInset{33, 33, 33, 25};
constexpr kit::Rect kServicePanelInset{33, 25, 33, 25};
constexpr int kUpdateRowHeight = 308;
constexpr int kServiceRowHeight = 184;
// Layout font ids of the description: the default (12) and the larger one (14).
constexpr int kUpdateDescriptionFont = 0;
constexpr int kServiceDescriptionFont = 1;

}  // namespace

void MainWindow::onUpdateClicked() {
    using State = boosters::RemoteConfigLoader::State;
    (void)ensureConfigLoading();  // retries a failed download
    const State state = loader->state();
    if (state == State::Loaded) {
        if (boosters::isUpdateAvailable(remoteConfig)) {
            showDialog(true);
        } else {
            showToast(text("alreadyLatest"));
        }
        return;
    }
    showToast(text(state == State::Loading ? "configLoading" : "configLoadFailed"));
}

void MainWindow::showDialog(bool update) {
    dialogOpen = true;
    dialogIsUpdate = update;
    showToast({});

    setControlText("dialogTitle", text(update ? "updateTitle" : "serviceFailedTitle"));
    setControlVisible("dialogIcon", update);
    setControlVisible("updateDetails", update);
    setControlVisible("updateActions", update);
    setControlVisible("serviceActions", !update);

    // The version boxes are filled for both variants; the notice hides them.
    setControlText("currentVersion", std::string(boosters::kAppVersion));
    if (kit::Control* latest = findControl("latestVersion")) {
        latest->setText(remoteConfig.updateVersion);
        latest->setToolTip(remoteConfig.updateVersion);
    }
    if (kit::Control* description = findControl("dialogDescription")) {
        description->setText(update ? text("updateFoundPrefix") + remoteConfig.updateVersion
                                    : text("serviceFailedDescription"));
        if (kit::Label* label = description->asLabel()) {
            label->setFont(update ? kUpdateDescriptionFont : kServiceDescriptionFont);
        }
    }

    if (kit::Control* panel = findControl("dialogPanel")) {
        if (kit::Container* container = panel->asContainer()) {
            container->setInset(update ? kUpdatePanelInset : kServicePanelInset);
        }
    }
    if (kit::Control* row = findControl("dialogRow")) {
        row->setFixedHeight(update ? kUpdateRowHeight : kServiceRowHeight);
    }

    if (kit::Control* content = findControl("appContent")) {
        if (kit::Container* container = content->asContainer()) {
            container->setMouseChildEnabled(false);
        }
    }
    setControlVisible("serviceModal", true);
    setFocus(findControl(update ? "dialogUpdate" : "dialogConfirm"));
}

void MainWindow::closeDialog() {
    setControlVisible("serviceModal", false);
    if (kit::Control* content = findControl("appContent")) {
        if (kit::Container* container = content->asContainer()) {
            container->setMouseChildEnabled(true);
        }
    }
    dialogOpen = false;
    showToast({});
    setFocus(findControl(dialogIsUpdate ? "update" : "translate"));
}

bool MainWindow::onDialogKey(std::uint32_t key) {
    if (key == kit::kKeyEscape) {
        closeDialog();
        return true;
    }
    if (key == kit::kKeyTab) {
        if (!dialogIsUpdate) {
            setFocus(findControl("dialogConfirm"));
            return true;
        }
        kit::Control* updateButton = findControl("dialogUpdate");
        const bool onUpdate = updateButton != nullptr && focusedControl() == updateButton;
        setFocus(onUpdate ? findControl("dialogLater") : updateButton);
        return true;
    }
    if (key == kit::kKeyReturn || key == kit::kKeySpace) {
        if (!dialogIsUpdate) {
            closeDialog();
            return true;
        }
        kit::Control* later = findControl("dialogLater");
        if (later != nullptr && focusedControl() == later) {
            closeDialog();
        } else if (openLink(remoteConfig.updateUrl)) {
            closeDialog();
        }
        return true;
    }
    return true;  // any other key: nothing, but it stays inside the dialog
}

}  // namespace ui
