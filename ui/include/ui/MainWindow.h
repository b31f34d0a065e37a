#pragma once

// MainWindow: the tool's only window and the owner of all user-interface state.
//
// It ties the layout ("MainWindow.xml" of the skin package) to the rest of the program:
// it dispatches the kit's notifications and window messages to the panel operations,
// keeps the busy rule, shows the toast, polls the two worker tasks (the install or
// restore run, the download of the remote document) on window timers of its own, and
// hands outward requests to an observer or performs them through the desktop services.
//
// Contents (the operations live in one source file per panel)
//   1. Construction and the seam        MainWindow.cpp
//   2. Kit hooks                        MainWindow.cpp: init, dispatch, messages, keys
//   3. Controller                       MainWindow.cpp: busy rule, toast, config timer,
//                                       requests, language texts
//   4. Game path panel                  GamePathPanel.cpp
//   5. Translate and restore panel      TranslatePanel.cpp
//   6. Accelerator panel and links      BoosterPanel.cpp
//   7. Update check and dialog          UpdateDialog.cpp
//
// Showing it (the entry):
//
//   auto desktop = desktop::makeGtkDesktopServices();
//   {
//       ui::MainWindow window(*skin, game::settingsFilePath(), boosters::fetch, *desktop);
//       hosts::GtkHost host;
//       if (!host.open(window, &error)) ...     // builds the layout, runs initWindow()
//       host.centre();
//       window.show(true);
//       host.run();
//   }                                           // waits for a run, cancels a download
//   desktop->storeClipboard();                  // a copied code outlives the program
//
// Everything runs on the UI thread. The state machine (busy / waiting for the document /
// run under way, with the dialog lying over any of them):
//
//   | state                    | busy  | pendingTranslate | translate button   | close   |
//   |--------------------------|-------|------------------|--------------------|---------|
//   | idle                     | false | false            | translate/restore  | allowed |
//   | waiting for the document | true  | true             | configLoading      | allowed |
//   | run under way            | true  | false            | working            | refused |

#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/UiRequest.h"
#include "game/GameEdition.h"
#include "kit/Window.h"
#include "remote/RemoteConfig.h"
#include "remote/RemoteConfigLoader.h"
#include "translation/Result.h"
#include "translation/Status.h"
#include "translation/Transaction.h"
#include "ui/CornerMask.h"
#include "ui/LanguageTable.h"

namespace kit {
class Label;
class Skin;
}  // namespace kit

namespace ui {

class DesktopServices;

class MainWindow : public kit::Window {
public:
    // Window timer of the install or restore run.
    static constexpr std::uint32_t kRunTimerId = 0xA102;
    static constexpr std::uint32_t kRunTimerPeriodMs = 100;
    // Window timer of the remote document's download.
    static constexpr std::uint32_t kConfigTimerId = 0xA103;
    static constexpr std::uint32_t kConfigTimerPeriodMs = 50;
    // Window timer of the status check (the CRC-32 of the payload files) on its worker.
    static constexpr std::uint32_t kStatusTimerId = 0xA104;
    static constexpr std::uint32_t kStatusTimerPeriodMs = 50;
    // Control timer on the toast label, and how long a toast stays at least.
    static constexpr std::uint32_t kToastTimerId = 1;
    static constexpr std::uint32_t kToastDurationMs = 3000;
    // The toast when the language texts cannot be loaded: built in, as there is no table
    // to take it from.
    static constexpr std::string_view kLanguageLoadFailedText =
        "Unable to load skin/languages/zh-cn.xml.";

    // The controls the busy rule disables, in the order it switches them.
    static constexpr std::string_view kBusyControls[] = {"translate", "browse", "detect",
                                                         "steam",     "quilla", "gamePath"};

    // `settingsFile` is passed to every settings operation (may be empty: nothing is
    // found and every save fails); `download` is handed to the loader of the remote
    // document; `desktop` (folder picker, clipboard, browser) must outlive the window.
    // No input or output happens here.
    MainWindow(kit::Skin& skin, std::filesystem::path settingsFile,
               boosters::FetchOperation download, ui::DesktopServices& desktop);
    // Waits for a run that is still under way, then cancels a running download and waits
    // for it (the loader's destructor).
    ~MainWindow() override;

    // Attaches the request observer: from then on every outward request (copy a code,
    // open a tutorial, open "more") goes to it, and the window performs none of them.
    // Attach it before the window is created; it stays attached for the window's life.
    void setRequestObserver(app::UiRequestObserver observer);

    // The native window the folder picker is modal to (a GtkWindow* with the GTK desktop
    // services); null, the default, shows the picker without a parent.
    void setPickerParent(void* nativeWindow) { pickerParent = nativeWindow; }

    // The size and CRC-32 of each payload file that the badge compares the folder's files
    // with: those of the embedded payload unless set here (tests without the archive).
    // None: nothing reads as localised.
    void setPayloadFacts(std::optional<translation::PayloadFacts> facts);

    // ---- Kit hooks ----------------------------------------------------------------------

    std::string skinFile() const override { return "MainWindow.xml"; }
    std::unique_ptr<kit::Control> createCustomControl(std::string_view tag) override;
    void initWindow() override;
    void notify(kit::Notification& notification) override;
    bool messageFilter(kit::Message& message) override;
    bool onSize(kit::Message& message) override;
    // With the dialog open: the dialog's keys, every key consumed. Otherwise not consumed.
    bool onKeyDown(kit::Message& message) override;
    bool handleCustomMessage(kit::Message& message) override;

    // ---- Controller ---------------------------------------------------------------------

    void setBusy(bool b);
    // Shows `text` for at least kToastDurationMs; an empty text hides the toast.
    void showToast(const std::string& text);
    // True when the document is loaded, or a download is under way with its timer running.
    bool ensureConfigLoading();
    void performRequest(std::int32_t kind, int index);
    void applyLanguage(std::string_view code);
    void applyResourceTexts(kit::Control* control);

    // ---- Game path panel ----------------------------------------------------------------

    void selectEdition(game::GameEdition e);
    void detectGamePath(bool force);
    void browseGamePath();
    void setGamePath(const std::filesystem::path& p);
    // Shows the path and the badge. The badge comes from the files' stamps when they
    // decide, else from the answer kept for these stamps, else from a check started on a
    // worker (the badge stays as it is until it answers). With `settle`, that check is
    // waited for instead: a click decides on what is on the disk.
    void refreshStatus(bool settle = false);

    // ---- Translate and restore panel ----------------------------------------------------

    void setTranslatedStatus(bool t);
    void onTranslateClicked();
    void showRunResult(translation::Result r, bool restore);
    // The toast for a whole run: the result's text, or a more telling one (the room a full
    // disk lacks, others' files set aside or left in place).
    void showRunReport(const translation::RunReport& report, bool restore);
    // The toast for interrupted runs finished at start; nothing when none was found.
    void showRecoveryReport(const translation::RecoveryReport& report);
    // The run, on its worker thread: install, or restore when `restore` is set, noting the
    // folder in the record of unfinished runs `recordFile` (beside the settings file; empty:
    // none). Anything that escapes becomes FileOperationFailed.
    static translation::RunReport translationJob(std::filesystem::path folder, bool restore,
                                                 std::filesystem::path recordFile);
    // The record of unfinished runs, beside the settings file; empty without one.
    std::filesystem::path runRecordFile() const;
    // Finishes interrupted runs of the selected folder and of the user's record, on a
    // worker; its report arrives on the run timer.
    void startRecovery();
    // What the run's worker hands back: the result, and the folder's status as the run left
    // it (checked on the same worker, so the badge is right when the run ends).
    struct RunOutcome {
        translation::RunReport report;  // FileOperationFailed
        std::optional<translation::StatusAnswer> status;
    };

    // ---- Accelerator panel and links ----------------------------------------------------

    void refreshBoosterRows();
    // The panel's state line: "loading" while the document is on its way, "unavailable"
    // when it failed or could not be asked for; hidden (and "more" shown) once it is in.
    void refreshBoosterStatus();
    // True when the default browser was launched for `link`; every failure shows a toast.
    bool openLink(const std::string& link);
    void copyBoosterCode(int index);

    // ---- Update check and dialog --------------------------------------------------------

    void onUpdateClicked();
    // true: the update offer; false: the service-failed notice.
    void showDialog(bool update);
    void closeDialog();

    // ---- State, for the program's self-check and for tests ------------------------------

    bool isBusy() const { return busy; }
    bool isPendingTranslate() const { return pendingTranslate; }
    bool isDialogOpen() const { return dialogOpen; }
    bool isUpdateDialog() const { return dialogIsUpdate; }
    bool isTranslatedState() const { return translated; }
    bool isShown() const { return shown; }
    bool isPathExplicit() const { return pathIsExplicit; }
    bool isRunUnderWay() const { return runResult.valid(); }
    bool isStatusCheckUnderWay() const { return statusResult.valid(); }
    bool isRecoveryUnderWay() const { return recoveryResult.valid(); }
    game::GameEdition selectedEdition() const { return edition; }
    const std::filesystem::path& currentGamePath() const { return gamePath; }
    const boosters::RemoteConfig& currentRemoteConfig() const { return remoteConfig; }
    boosters::RemoteConfigLoader::State loaderState() const { return loader->state(); }
    const LanguageTable& languageTable() const { return texts; }
    const kit::Label* toast() const { return toastLabel; }
    std::uint64_t toastHideDeadline() const { return toastDeadline; }

private:
    void markShown(bool v);
    void onToastTimer();
    void onConfigTimer();
    void onRunTimer();
    void onStatusTimer();
    // The badge's answer for gamePath (see refreshStatus).
    bool currentStatus(bool settle);
    void keepStatus(const translation::StatusAnswer& answer);
    // Takes the status check's answer when it has come (or, with `wait`, once it comes);
    // true when there was one.
    bool collectStatusCheck(bool wait);
    // Takes the recovery's report once it is there (waiting for it when `wait` is set).
    void collectRecovery(bool wait);
    bool onDialogKey(std::uint32_t key);
    void dispatchClick(kit::Control& sender);

    // The two rules by which gamePath changes (see GamePathPanel.cpp).
    void assignExplicitPath(const std::filesystem::path& p);
    void offerDetectedPath(const std::filesystem::path& p, bool force);
    void styleEditionButtons();

    // Text of the language table by id.
    std::string text(std::string_view id) const { return texts.text(id); }
    // Sets the text of the named control, if the layout has it.
    void setControlText(std::string_view name, const std::string& value);
    void setControlVisible(std::string_view name, bool visible);

    // Outside the declared state: the desktop services and the picker's parent.
    ui::DesktopServices& desktop;
    void* pickerParent = nullptr;
    bool picking = false;  // the folder picker is open

    // The window's state. Declared in this order on purpose: destruction runs backwards,
    // so a run under way is waited for before the loader cancels and waits for its
    // download.
    std::unique_ptr<boosters::RemoteConfigLoader> loader;
    bool pendingTranslate = false;
    bool dialogOpen = false;
    bool dialogIsUpdate = false;
    boosters::RemoteConfig remoteConfig;
    LanguageTable texts;
    std::filesystem::path settingsFile;
    app::UiRequestObserver requestObserver;
    game::GameEdition edition = game::GameEdition::Steam;
    std::filesystem::path gamePath;
    bool pathIsExplicit = false;
    bool translated = false;
    bool shown = false;
    bool busy = false;
    bool runIsRestore = false;
    std::future<RunOutcome> runResult;
    std::optional<translation::PayloadFacts> payloadFacts;
    // The last stable answer of the status check for each folder it was asked about.
    std::map<std::filesystem::path, translation::StatusAnswer> statusAnswers;
    std::future<translation::StatusAnswer> statusResult;
    std::future<translation::RecoveryReport> recoveryResult;
    CornerMask cornerMask;
    kit::Label* toastLabel = nullptr;
    std::uint64_t toastDeadline = 0;
};

}  // namespace ui
