#include "ui/MainWindow.h"

// The controller: construction, the kit's hooks (initialisation, notification dispatch,
// message handling), the busy rule, the toast, the download timer, outward requests and
// the language texts.
//
// Contents
//   1. Construction and destruction
//   2. Initialisation and the control factory
//   3. Notification dispatch
//   4. Window messages
//   5. Busy rule and toast
//   6. Remote document polling
//   7. Outward requests
//   8. Language texts

#include <string>
#include <utility>

#include "kit/Container.h"
#include "kit/Label.h"
#include "kit/Message.h"
#include "kit/Notification.h"
#include "kit/Skin.h"
#include "platform/PathText.h"
#include "telemetry/Telemetry.h"
#include "ui/CustomControls.h"
#include "ui/WindowLook.h"

namespace ui {

namespace {

// The answer to a close request while a run is under way.
constexpr std::string_view kCloseRefusedText = "closeAfterRun";

}  // namespace

// ---- 1. Construction and destruction ----------------------------------------------------

MainWindow::MainWindow(kit::Skin& skin, std::filesystem::path settingsFile,
                       boosters::FetchOperation download, ui::DesktopServices& desktop)
    : Window(skin),
      desktop(desktop),
      loader(std::make_unique<boosters::RemoteConfigLoader>(std::move(download))),
      settingsFile(std::move(settingsFile)),
      payloadFacts(translation::embeddedPayloadFacts()) {}

// The members do the work: runResult (declared after the loader) waits for a run first,
// then the loader sets its cancel flag and waits for its download.
MainWindow::~MainWindow() = default;

void MainWindow::setRequestObserver(app::UiRequestObserver observer) {
    requestObserver = std::move(observer);
}

// ---- 2. Initialisation and the control factory ------------------------------------------

std::unique_ptr<kit::Control> MainWindow::createCustomControl(std::string_view tag) {
    return ui::createCustomControl(tag);
}

void MainWindow::initWindow() {
    // 1. Icons, DPI and the 960 x 640 size.
    (void)applyWindowMetrics(*this);
    // 2. The toast. It is a button only for its looks: Tab never stops on it.
    kit::Control* toastControl = findControl("floating_text");
    toastLabel = toastControl != nullptr ? toastControl->asLabel() : nullptr;
    if (toastControl != nullptr) {
        toastControl->setTabStop(false);
    }
    // Tab starts at the main action, not at the title bar's buttons.
    setTabStart(findControl("translate"));
    // 3. - 5.
    applyLanguage("zh-cn");
    selectEdition(game::GameEdition::Steam);
    startRecovery();
    (void)ensureConfigLoading();  // a failure to start the first download shows nothing
}

// ---- 3. Notification dispatch -----------------------------------------------------------

void MainWindow::notify(kit::Notification& notification) {
    if (notification.type == kit::kNotifyTimer && notification.sender != nullptr &&
        notification.sender == toastLabel && notification.wParam == kToastTimerId) {
        onToastTimer();
        return;
    }
    if (notification.type != kit::kNotifyClick || notification.sender == nullptr) {
        return;
    }
    dispatchClick(*notification.sender);
}

void MainWindow::dispatchClick(kit::Control& sender) {
    const std::string& name = sender.name();

    // While the dialog is open only its three buttons act; the rest of the window is inert.
    if (dialogOpen) {
        if (name == "dialogLater" || name == "dialogConfirm") {
            closeDialog();
        } else if (name == "dialogUpdate" && dialogIsUpdate) {
            if (openLink(remoteConfig.updateUrl)) {
                closeDialog();
            }
        }
        return;
    }

    if (name == "closebtn") {
        if (!busy || pendingTranslate) {
            close(1);
        } else {
            showToast(text(kCloseRefusedText));
        }
    } else if (name == "minbtn") {
        minimize();
    } else if (name == "steam") {
        selectEdition(game::GameEdition::Steam);
    } else if (name == "quilla") {
        selectEdition(game::GameEdition::Quilla);
    } else if (name == "gamePath" || name == "browse") {
        browseGamePath();
    } else if (name == "detect") {
        detectGamePath(true);
    } else if (name == "translate") {
        telemetry::trackTranslateClick(translated, busy || !sender.isEnabled());
        onTranslateClicked();
    } else if (name == "update") {
        onUpdateClicked();
    } else if (name == "website") {
        openLink(remoteConfig.websiteUrl);
    } else if (name == "more") {
        if (sender.isEnabled()) {
            telemetry::trackMoreClick();
            performRequest(app::UiRequest::OpenMore, -1);
        }
    } else {
        // "copy<i>" and "tutorial<i>" for the loaded rows only: a button of a row without
        // an entry (and every one of them before a document is accepted) does nothing.
        const int count = static_cast<int>(remoteConfig.items.size());
        for (int i = 0; i < count; ++i) {
            if (name == "copy" + std::to_string(i)) {
                performRequest(app::UiRequest::CopyCode, i);
            }
            if (name == "tutorial" + std::to_string(i)) {
                performRequest(app::UiRequest::OpenTutorial, i);
            }
        }
    }
}

// ---- 4. Window messages -----------------------------------------------------------------

bool MainWindow::messageFilter(kit::Message& message) {
    // While the dialog is open no key reaches the rest of the window.
    if (dialogOpen && message.id == kit::kKeyDownMessage) {
        onKeyDown(message);
        return true;
    }
    return Window::messageFilter(message);
}

bool MainWindow::onKeyDown(kit::Message& message) {
    if (!dialogOpen) {
        return false;
    }
    onDialogKey(static_cast<std::uint32_t>(message.wParam));
    return true;
}

bool MainWindow::onSize(kit::Message& message) {
    const bool minimized = static_cast<kit::SizeKind>(message.wParam) == kit::SizeKind::Minimized;
    markShown(!minimized && host() != nullptr && host()->isVisible());
    // The frame has no window region to remove here: the rounded outline comes from the
    // layered frame's corner mask. Not consumed, so the kit still lays the window out.
    return false;
}

bool MainWindow::handleCustomMessage(kit::Message& message) {
    if (message.id == kit::kShowMessage) {
        markShown(message.wParam != 0 && host() != nullptr && !host()->isMinimized());
        // Not consumed: none of the checks below match, the kit gets it.
        return Window::handleCustomMessage(message);
    }
    if (message.id == kit::kCloseMessage) {
        // A run under way keeps the window open, and says so (Alt+F4, the window manager's
        // close, the signals and the end of the session all arrive here); a click waiting
        // for the document does not.
        if (busy && !pendingTranslate) {
            showToast(text(kCloseRefusedText));
            return true;
        }
        return false;
    }
    if (message.id == kit::kTimerMessage && message.wParam == kConfigTimerId) {
        onConfigTimer();
        return true;
    }
    if (message.id == kit::kTimerMessage && message.wParam == kRunTimerId) {
        onRunTimer();
        return true;
    }
    if (message.id == kit::kTimerMessage && message.wParam == kStatusTimerId) {
        onStatusTimer();
        return true;
    }
    if (message.id == kit::kLayeredPaintMessage && message.paintRect != nullptr &&
        message.frame != nullptr && isLayered()) {
        // The rounded outline: the four corners of the frame faded out.
        return onLayeredPaint(cornerMask, *this, message);
    }
    return Window::handleCustomMessage(message);
}

void MainWindow::markShown(bool v) {
    if (v && !shown) {
        telemetry::sendUsageEvent(telemetry::kShowEvent);
    }
    shown = v;
}

// ---- 5. Busy rule and toast -------------------------------------------------------------

void MainWindow::setBusy(bool b) {
    busy = b;
    for (std::string_view name : kBusyControls) {
        if (kit::Control* control = findControl(name)) {
            control->setEnabled(!b);
        }
    }
    const char* id = pendingTranslate ? "configLoading"
                     : b              ? "working"
                     : translated     ? "restore"
                                      : "translate";
    setControlText("translate", text(id));
}

void MainWindow::showToast(const std::string& message) {
    if (toastLabel == nullptr) {
        return;
    }
    toastLabel->killTimer(kToastTimerId);
    if (message.empty()) {
        toastLabel->setVisible(false);
        return;
    }
    toastLabel->setText(message);
    toastLabel->setTextColor(0xFFFFFFFF);
    toastLabel->setVisible(true);
    toastDeadline = tickCount() + kToastDurationMs;
    toastLabel->setTimer(kToastTimerId, kToastDurationMs);
}

void MainWindow::onToastTimer() {
    // A timer that fires a little early leaves the toast for one more period.
    if (tickCount() < toastDeadline) {
        return;
    }
    toastLabel->killTimer(kToastTimerId);
    toastLabel->setVisible(false);
}

// ---- 6. Remote document polling ---------------------------------------------------------

bool MainWindow::ensureConfigLoading() {
    using State = boosters::RemoteConfigLoader::State;
    if (loader->state() == State::Loading || loader->state() == State::Loaded) {
        return true;
    }
    if (!setTimer(kConfigTimerId, kConfigTimerPeriodMs)) {
        return false;
    }
    if (loader->start()) {
        refreshBoosterStatus();
        return true;
    }
    killTimer(kConfigTimerId);
    return false;
}

void MainWindow::onConfigTimer() {
    using State = boosters::RemoteConfigLoader::State;
    if (!loader->poll(remoteConfig)) {
        return;
    }
    killTimer(kConfigTimerId);
    const bool loaded = loader->state() == State::Loaded;
    if (loaded) {
        refreshBoosterRows();
        setControlVisible("updateDot", boosters::isUpdateAvailable(remoteConfig));
    } else {
        refreshBoosterStatus();
    }
    if (!pendingTranslate) {
        return;
    }
    pendingTranslate = false;
    setBusy(false);
    if (loaded) {
        onTranslateClicked();
    } else {
        showDialog(false);
    }
}

// ---- 7. Outward requests ----------------------------------------------------------------

void MainWindow::performRequest(std::int32_t kind, int index) {
    if (requestObserver) {
        app::UiRequest request;
        request.kind = kind;
        request.edition = static_cast<std::int32_t>(edition);
        request.gamePath = platform::displayPath(gamePath);
        request.index = index;
        requestObserver(request);
        return;
    }
    const int count = static_cast<int>(remoteConfig.items.size());
    if (kind == app::UiRequest::OpenMore) {
        openLink(remoteConfig.moreUrl);
    } else if (kind == app::UiRequest::CopyCode) {
        copyBoosterCode(index);
    } else if (kind == app::UiRequest::OpenTutorial && index >= 0 && index < count) {
        openLink(remoteConfig.items[static_cast<std::size_t>(index)].tutorialUrl);
    } else {
        showToast(text("notConnected"));
    }
}

// ---- 8. Language texts ------------------------------------------------------------------

void MainWindow::applyLanguage(std::string_view code) {
    const kit::Package& package = skin().package();
    PackageFileReader reader = [&package](std::string_view path) { return package.read(path); };
    if (!texts.load(reader, code)) {
        // The table could not be filled, so this one message cannot come from it.
        showToast(std::string(kLanguageLoadFailedText));
        return;
    }
    applyResourceTexts(root());
    setControlText("version", text("version") + " " + std::string(boosters::kAppVersion));
    refreshBoosterRows();
    setTitle(text("windowTitle"));
    // These restore the run-time texts that the layout texts above replaced.
    refreshStatus();
    setTranslatedStatus(translated);
    setBusy(busy);
    if (kit::Control* closeButton = findControl("closebtn")) {
        closeButton->setToolTip(text("close"));
    }
    if (kit::Control* minimizeButton = findControl("minbtn")) {
        minimizeButton->setToolTip(text("minimize"));
    }
    invalidate();
}

void MainWindow::applyResourceTexts(kit::Control* control) {
    if (control == nullptr) {
        return;
    }
    const std::string& data = control->userData();
    if (!data.empty()) {
        // With the Chinese table the layout's own text resource shows ("res_" + id);
        // another language puts its text in directly.
        control->setText(texts.code() == "zh-cn" ? "res_" + data : texts.text(data));
    }
    // Hidden containers are walked too.
    if (kit::Container* container = control->asContainer()) {
        for (int i = 0; i < container->childCount(); ++i) {
            applyResourceTexts(container->childAt(i));
        }
    }
}

void MainWindow::setControlText(std::string_view name, const std::string& value) {
    if (kit::Control* control = findControl(name)) {
        control->setText(value);
    }
}

void MainWindow::setControlVisible(std::string_view name, bool visible) {
    if (kit::Control* control = findControl(name)) {
        control->setVisible(visible);
    }
}

}  // namespace ui
