// The accelerator panel of MainWindow: the four rows from the remote document, opening
// links in the default browser, copying redemption codes. Every outcome ends in at most
// one toast; nothing is retried.

#include <string>

#include "remote/RemoteConfig.h"
#include "telemetry/Telemetry.h"
#include "ui/DesktopServices.h"
#include "ui/LinkValidation.h"
#include "ui/MainWindow.h"

namespace ui {

void MainWindow::refreshBoosterRows() {
    const std::size_t count = remoteConfig.items.size();
    for (std::size_t i = 0; i < boosters::kMaxBoosterItems; ++i) {
        const std::string row = std::to_string(i);
        const bool present = i < count;
        setControlVisible("boosterRow" + row, present);
        if (!present) {
            continue;  // a hidden row keeps whatever texts it had
        }
        const boosters::BoosterItem& item = remoteConfig.items[i];
        setControlText("booster" + row, item.name);
        setControlText("duration" + row, item.duration);
        setControlText("code" + row, item.code);
    }
    refreshBoosterStatus();
}

void MainWindow::refreshBoosterStatus() {
    // Until a document is accepted the panel says why it has no rows, in place of an
    // empty card with a "more" link that leads nowhere.
    using State = boosters::RemoteConfigLoader::State;
    const State state = loader->state();
    const bool loaded = state == State::Loaded;
    setControlVisible("moreRow", loaded);
    setControlVisible("boostersStatus", !loaded);
    if (!loaded) {
        setControlText("boostersStatus",
                       text(state == State::Loading ? "boostersLoading" : "boostersUnavailable"));
    }
}

bool MainWindow::openLink(const std::string& link) {
    if (link.empty()) {
        showToast(text("linkNotConfigured"));
        return false;
    }
    // A link that fails the check never reaches the desktop.
    if (!isValidLinkUrl(link)) {
        showToast(text("invalidLink"));
        return false;
    }
    if (desktop.openUri(link)) {
        return true;
    }
    showToast(text("openLinkFailed"));
    return false;
}

void MainWindow::copyBoosterCode(int index) {
    if (index < 0 || index >= static_cast<int>(remoteConfig.items.size())) {
        return;
    }
    const boosters::BoosterItem& item = remoteConfig.items[static_cast<std::size_t>(index)];
    if (item.code.empty()) {
        showToast(text("codeNotConfigured"));
        return;
    }
    // The code goes out exactly as the document gave it, without trimming.
    const bool copied = desktop.copyText(item.code);
    telemetry::trackBoosterCodeCopy(item.name, copied);
    showToast(text(copied ? "codeCopied" : "copyFailed"));
}

}  // namespace ui
