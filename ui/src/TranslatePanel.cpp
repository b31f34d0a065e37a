// The translate and restore panel of MainWindow: the status badge, the one-click button,
// the checks before a run, the run on a worker thread of its own, and its result.
//
// The run's result comes back by polling: the window starts kRunTimerId, launches
// translationJob with std::async (its own thread, never deferred) and looks at the
// future on every tick with a zero wait. The job holds copies of what it needs and no
// reference to the window.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <future>
#include <string>

#include "kit/Button.h"
#include "translation/GameFolder.h"
#include "translation/PayloadIdentity.h"
#include "translation/ProcessGuard.h"
#include "translation/Transaction.h"
#include "ui/MainWindow.h"

namespace ui {

namespace {

// Look of the badge, its icon and the button, localised or not.
struct StatusStyle {
    const char* badgeTextId;
    kit::Color badgeText;
    kit::Color badgeBk;
    kit::Color badgeBorder;
    kit::Color iconBk;
    const char* iconImage;
    kit::Color buttonBk;
    kit::Color buttonHotBk;
    kit::Color buttonPushedBk;
    kit::Color buttonText;  // also the hover and pressed text colours
};

constexpr StatusStyle kLocalised{
    "translated", 0xFFC5B4FF,
    0xFF514180,   0xFF7656FF,
    0xFFC5B4FF,   "file='assets/status-success.svg' size='16,16' align='center|vcenter'",
    0x14FFFFFF,   0xFF514180,
    0xFF41376E,   0xFFC5B4FF};

// Equal to the look the layout gives these controls at start.
constexpr StatusStyle kNotLocalised{
    "untranslated", 0xFFFF91AE, 0xFF432846,
    0xFF6D3458,     0xFF6D3458, "file='assets/status.svg' size='16,16' align='center|vcenter'",
    0xFF7656FF,     0xFF8055EE, 0xFF5C39D4,
    0xFFF7F4FF};

// "#AARRGGBB", the form layout attributes take colours in.
std::string colourAttribute(kit::Color c) {
    char buffer[10];
    std::snprintf(buffer, sizeof buffer, "#%08X", static_cast<unsigned>(c));
    return buffer;
}

// Text id of the message for a run's result.
const char* resultTextId(translation::Result r, bool restore) {
    using translation::Result;
    switch (r) {
        case Result::Success:
            return restore ? "restoreSuccess" : "translated";
        case Result::GameRunning:
            return "closeGameFirst";
        case Result::ProcessCheckFailed:
            return "processCheckFailed";
        case Result::InvalidGamePath:
            return "invalidGamePath";
        case Result::ArchiveFailed:
            return "archiveFailed";
        case Result::RollbackFailed:
            return "rollbackFailed";
        case Result::OperationBusy:
            return "operationBusy";
        case Result::NotEnoughSpace:
            return "notEnoughSpace";
        case Result::AccessDenied:
            return "accessDenied";
        case Result::FileInUse:
            return "fileInUse";
        case Result::FileOperationFailed:
            break;
    }
    return "fileOperationFailed";  // also for any value outside the enumeration
}

// "60.2 MB": a size in MiB with one decimal, rounded up so that it is never too little.
std::string megabytes(std::uint64_t bytes) {
    constexpr std::uint64_t kTenth = 1024 * 1024 / 10;
    const std::uint64_t tenths = (bytes + kTenth - 1) / kTenth;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

// The real system, with the record of unfinished runs beside the window's settings file
// (so that the self-check's isolated settings keep its record to itself).
class WindowSystem : public translation::TransactionSystem {
public:
    explicit WindowSystem(std::filesystem::path recordFile) : recordFile_(std::move(recordFile)) {}
    std::filesystem::path runRecordFile() override { return recordFile_; }

private:
    std::filesystem::path recordFile_;
};

// Replaces the first `placeholder` of `text` by `value`.
std::string filledIn(std::string text, std::string_view placeholder, const std::string& value) {
    if (const auto at = text.find(placeholder); at != std::string::npos) {
        text.replace(at, placeholder.size(), value);
    }
    return text;
}

}  // namespace

void MainWindow::setTranslatedStatus(bool t) {
    translated = t;
    const StatusStyle& style = t ? kLocalised : kNotLocalised;

    if (kit::Control* badge = findControl("translationStatus")) {
        badge->setText(text(style.badgeTextId));
        if (kit::Label* label = badge->asLabel()) {
            label->setTextColor(style.badgeText);
        }
        badge->setBkColor(style.badgeBk);
        badge->setBorderColor(style.badgeBorder);
    }
    if (kit::Control* icon = findControl("statusIcon")) {
        icon->setBkColor(style.iconBk);
        icon->setBkImage(style.iconImage);
    }
    kit::Control* control = findControl("translate");
    if (kit::Button* button = control != nullptr ? control->asButton() : nullptr) {
        button->setBkColor(style.buttonBk);
        button->setHotBkColor(style.buttonHotBk);
        button->setPushedBkColor(style.buttonPushedBk);
        button->setTextColor(style.buttonText);
        // The button has no setters of its own for these two; the layout's attribute
        // path sets them the same way.
        const std::string textColour = colourAttribute(style.buttonText);
        applyAttribute(*button, "hottextcolor", textColour);
        applyAttribute(*button, "pushedtextcolor", textColour);
        button->invalidate();
    }
    setBusy(busy);
}

void MainWindow::onTranslateClicked() {
    using State = boosters::RemoteConfigLoader::State;
    if (busy) {
        return;
    }
    // An interrupted run is finished before anything is decided about the folder (it takes
    // a few renames at most).
    collectRecovery(true);
    // Decide on what is on the disk now.
    refreshStatus(true);

    // An install needs the remote document first; a restore never waits for it.
    if (!translated && loader->state() != State::Loaded) {
        pendingTranslate = true;
        setBusy(true);
        showToast({});
        if (ensureConfigLoading()) {
            return;  // onConfigTimer continues (or opens the service notice)
        }
        pendingTranslate = false;
        setBusy(false);
        showDialog(false);
        return;
    }
    if (!translated && remoteConfig.translationDisabled) {
        showDialog(false);
        return;
    }
    const translation::Result guard = translation::checkGameProcess();
    if (guard != translation::Result::Success) {
        showRunResult(guard, false);
        return;
    }
    refreshStatus(true);
    if (translation::normalizeGameDirectory(gamePath).empty()) {
        showRunResult(translation::Result::InvalidGamePath, false);
        return;
    }

    runIsRestore = translated;
    setBusy(true);
    showToast({});
    if (!setTimer(kRunTimerId, kRunTimerPeriodMs)) {
        setBusy(false);
        showRunResult(translation::Result::FileOperationFailed, runIsRestore);
        return;
    }
    try {
        // The task holds its own copy of the path, never a narrow text of it: that would
        // not come back whole on Windows for a name outside the ANSI code page.
        runResult = std::async(std::launch::async, [folder = gamePath, restore = runIsRestore,
                                                    record = runRecordFile(),
                                                    facts = payloadFacts] {
            RunOutcome outcome;
            outcome.report = translationJob(folder, restore, record);
            if (facts) {
                try {
                    outcome.status = translation::checkStatus(folder, *facts);
                } catch (...) {
                    // No answer: the window starts a check of its own.
                }
            }
            return outcome;
        });
    } catch (...) {
        // No thread could be started.
        killTimer(kRunTimerId);
        setBusy(false);
        showRunResult(translation::Result::FileOperationFailed, runIsRestore);
    }
}

std::filesystem::path MainWindow::runRecordFile() const {
    return settingsFile.empty() ? std::filesystem::path()
                                : settingsFile.parent_path() / "unfinished-runs.txt";
}

translation::RunReport MainWindow::translationJob(std::filesystem::path folder, bool restore,
                                                  std::filesystem::path recordFile) {
    try {
        WindowSystem system(std::move(recordFile));
        return restore ? translation::restoreRun(folder, system)
                       : translation::installRun(folder, system);
    } catch (...) {
        return {};  // FileOperationFailed
    }
}

void MainWindow::startRecovery() {
    try {
        recoveryResult =
            std::async(std::launch::async, [folder = gamePath, record = runRecordFile()] {
                try {
                    WindowSystem system(record);
                    return translation::recoverInterruptedRuns(folder, system);
                } catch (...) {
                    return translation::RecoveryReport{};
                }
            });
    } catch (...) {
        return;  // no thread: the next run finishes what is left before it starts
    }
    if (!setTimer(kRunTimerId, kRunTimerPeriodMs)) {
        collectRecovery(true);
    }
}

void MainWindow::collectRecovery(bool wait) {
    if (!recoveryResult.valid() ||
        (!wait && recoveryResult.wait_for(std::chrono::seconds(0)) != std::future_status::ready)) {
        return;
    }
    translation::RecoveryReport report;
    try {
        report = recoveryResult.get();
    } catch (...) {
    }
    if (!runResult.valid()) {
        killTimer(kRunTimerId);
    }
    if (!report.runs.empty()) {
        refreshStatus();
        showRecoveryReport(report);
    }
}

void MainWindow::onRunTimer() {
    collectRecovery(false);
    if (!runResult.valid() ||
        runResult.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        return;
    }
    killTimer(kRunTimerId);
    translation::RunReport report;  // FileOperationFailed
    try {
        RunOutcome outcome = runResult.get();  // the future is empty afterwards
        report = outcome.report;
        if (outcome.status) {
            keepStatus(*outcome.status);
        }
    } catch (...) {
        // translationJob catches everything; keep the fallback should that ever change.
    }
    setBusy(false);
    // The badge and the button follow the disk as the run left it.
    refreshStatus();
    showRunReport(report, runIsRestore);
}

void MainWindow::showRunResult(translation::Result r, bool restore) {
    translation::RunReport report;
    report.result = r;
    showRunReport(report, restore);
}

void MainWindow::showRunReport(const translation::RunReport& report, bool restore) {
    using translation::Result;
    if (report.result == Result::NotEnoughSpace) {
        // The room an install needs is the payload's size, when the run did not say.
        std::uint64_t needed = report.bytesNeeded;
        if (const auto& facts = translation::embeddedPayloadFacts(); needed == 0 && facts) {
            for (const auto& file : *facts) {
                needed += file.size;
            }
        }
        showToast(needed > 0 ? filledIn(text("notEnoughSpace"), "{size}", megabytes(needed))
                             : text("fileOperationFailed"));
    } else if (report.result == Result::Success && !restore && !report.setAside.empty()) {
        showToast(text("translatedKeptOthers"));
    } else if (report.result == Result::Success && restore && !report.leftInPlace.empty()) {
        showToast(text("restoreKeptOthers"));
    } else {
        showToast(text(resultTextId(report.result, restore)));
    }
}

void MainWindow::showRecoveryReport(const translation::RecoveryReport& report) {
    using translation::RecoveryOutcome;
    const auto any = [&](RecoveryOutcome outcome) {
        return std::any_of(report.runs.begin(), report.runs.end(),
                           [&](const auto& run) { return run.outcome == outcome; });
    };
    if (any(RecoveryOutcome::Kept)) {
        showToast(text("recoveryKept"));
    } else if (any(RecoveryOutcome::RolledForward)) {
        showToast(text("recoveredForward"));
    } else if (any(RecoveryOutcome::RolledBack)) {
        showToast(text("recoveredBack"));
    }
}

}  // namespace ui
