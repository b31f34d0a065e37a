// The controller of MainWindow: the busy rule, the toast, closing, outward requests, the
// language texts and the shown state.

#include "MainWindowTestSupport.h"
#include "kit/KitTestSupport.h"

namespace mwtest {
namespace {

TEST_F(MainWindowTest, BusySwitchesExactlyTheSixControls) {
    open();
    window_->setBusy(true);
    for (std::string_view name : ui::MainWindow::kBusyControls) {
        EXPECT_FALSE(control(name).isEnabled()) << name;
    }
    for (const char* name : {"update", "more", "website", "closebtn", "minbtn", "copy0",
                             "tutorial0", "dialogLater", "dialogUpdate", "dialogConfirm"}) {
        EXPECT_TRUE(control(name).isEnabled()) << name;
    }
    window_->setBusy(false);
    for (std::string_view name : ui::MainWindow::kBusyControls) {
        EXPECT_TRUE(control(name).isEnabled()) << name;
    }
}

TEST_F(MainWindowTest, TranslateButtonTextFollowsBusyThenTranslated) {
    open();
    struct Case {
        bool translated;
        bool busy;
        const char* expected;
    };
    const Case cases[] = {
        {false, false, "一键汉化"},
        {true, false, "恢复原文"},
        {false, true, "处理中…"},
        {true, true, "处理中…"},
    };
    for (const Case& c : cases) {
        window_->setBusy(c.busy);
        window_->setTranslatedStatus(c.translated);  // re-applies the busy rule
        EXPECT_EQ(shownText("translate"), c.expected)
            << "translated " << c.translated << " busy " << c.busy;
    }
    // The waiting state outranks both: see TranslatePanelTest.
}

TEST_F(MainWindowTest, SecondToastReplacesTheFirstForAFullPeriod) {
    open();
    window_->showToast("first");
    host_->advance(1000);
    window_->showToast("second");
    EXPECT_EQ(toastText(), "second");
    EXPECT_EQ(window_->toastHideDeadline(), host_->now() + 3000);

    // The first toast's timer would have ended it at 3000 ms; the second stays.
    host_->advance(2500);
    EXPECT_EQ(toastText(), "second");
    host_->advance(600);
    EXPECT_FALSE(toastShown());
}

TEST_F(MainWindowTest, TabStartsAtTheMainActionWalksTheShownButtonsAndEnterPressesThem) {
    open();
    deliverDocument(200, documentBody({{"A", "code-a", "https://a.example/"},
                                       {"B", "code-b", "https://b.example/"}}));
    window_->showToast("shown while walking");
    std::vector<std::string> walked;
    for (int i = 0; i < 16; ++i) {
        host_->key(kit::kKeyTab);
        ASSERT_NE(window_->focusedControl(), nullptr);
        walked.push_back(window_->focusedControl()->name());
    }
    // From the main action on; rows 2 and 3 are hidden, and so is the dialog; the toast
    // is no stop.
    EXPECT_EQ(walked, (std::vector<std::string>{"translate", "update", "copy0", "tutorial0",
                                                "copy1", "tutorial1", "more", "minbtn", "closebtn",
                                                "website", "steam", "quilla", "gamePath", "browse",
                                                "detect", "translate"}));

    while (window_->focusedControl()->name() != "copy1")
        host_->key(kit::kKeyTab);
    host_->key(kit::kKeyReturn);
    EXPECT_EQ(desktop_.copied, (std::vector<std::string>{"code-b"}));
}

TEST_F(MainWindowTest, EmptyToastHidesAtOnceAndStopsTheTimer) {
    open();
    window_->showToast("message");
    window_->showToast({});
    EXPECT_FALSE(toastShown());
    EXPECT_FALSE(window_->hasTimer(window_->toast(), ui::MainWindow::kToastTimerId));
}

TEST_F(MainWindowTest, CloseIsRefusedDuringARunAndAllowedAfterIt) {
    const fs::path game = makeSteamGame();
    open();
    deliverDocument(200, documentBody({{"UU", "c", ""}}));
    ASSERT_EQ(window_->currentGamePath(), game);

    clickNotify("translate");
    ASSERT_TRUE(window_->isBusy());
    ASSERT_FALSE(window_->isPendingTranslate());

    // Each refusal says why: the close button, and every close request from outside (the
    // window manager's, Alt+F4, the signals and the end of the session arrive alike).
    clickNotify("closebtn");
    EXPECT_FALSE(host_->destroyed()) << "close button during a run";
    EXPECT_TRUE(toastShown());
    EXPECT_EQ(toastText(), "正在处理中，请等待操作完成后再关闭。");
    window_->showToast({});
    host_->requestClose();
    EXPECT_FALSE(host_->destroyed()) << "window manager close during a run";
    EXPECT_TRUE(toastShown());
    EXPECT_EQ(toastText(), "正在处理中，请等待操作完成后再关闭。");

    ASSERT_TRUE(pumpUntil([&] { return !window_->isBusy(); }));
    host_->requestClose();
    EXPECT_TRUE(host_->destroyed());
}

TEST_F(MainWindowTest, CloseButtonClosesWhileWaitingForTheDocument) {
    makeSteamGame();
    open();  // the document never arrives
    clickNotify("translate");
    ASSERT_TRUE(window_->isPendingTranslate());
    clickNotify("closebtn");
    EXPECT_TRUE(host_->destroyed());
    // TearDown destroys the window with the download still waiting: the loader cancels it.
}

TEST_F(MainWindowTest, ObserverReceivesOneCompleteRequestAndNothingElseHappens) {
    std::vector<app::UiRequest> requests;
    open(std::nullopt, [&](TestWindow& w) {
        w.setRequestObserver([&](const app::UiRequest& r) { requests.push_back(r); });
    });

    // Before a document is accepted the row buttons do nothing at all.
    clickNotify("tutorial2");
    EXPECT_TRUE(requests.empty());

    deliverDocument(200, documentBody({{"A", "a", "https://a.example/"},
                                       {"B", "b", "https://b.example/"},
                                       {"C", "c", "https://c.example/"}},
                                      "\"moreUrl\":\"https://more.example/\""));
    const fs::path game = makeGameFolder(base_ / "quilla-game");
    window_->selectEdition(game::GameEdition::Quilla);
    window_->setGamePath(game);
    window_->showToast({});
    const int desktopCalls = desktop_.calls();

    clickNotify("tutorial2");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], (app::UiRequest{app::UiRequest::OpenTutorial, 1, game.string(), 2}));

    clickNotify("more");
    clickNotify("copy0");
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1], (app::UiRequest{app::UiRequest::OpenMore, 1, game.string(), -1}));
    EXPECT_EQ(requests[2], (app::UiRequest{app::UiRequest::CopyCode, 1, game.string(), 0}));

    EXPECT_EQ(desktop_.calls(), desktopCalls) << "no clipboard, no browser";
    EXPECT_FALSE(toastShown());
}

TEST_F(MainWindowTest, RequestsThatCannotBeServedSayNotConnected) {
    open();
    deliverDocument(200, documentBody({{"A", "a", "https://a.example/"}}));
    window_->performRequest(app::UiRequest::OpenTutorial, 1);
    EXPECT_EQ(toastText(), "该功能尚未接入");
    window_->showToast({});
    window_->performRequest(42, 0);
    EXPECT_EQ(toastText(), "该功能尚未接入");
    EXPECT_TRUE(desktop_.opened.empty());
}

TEST_F(MainWindowTest, LanguageSetsTitleVersionAndTooltips) {
    open();
    EXPECT_EQ(host_->title(), "苍澜之冠2 · 国际服汉化工具");
    EXPECT_EQ(shownText("version"), "✦ 当前版本 v1.0.2");
    EXPECT_EQ(control("closebtn").toolTip(), "关闭");
    EXPECT_EQ(control("minbtn").toolTip(), "最小化");
}

TEST_F(MainWindowTest, LanguageReachesHiddenControlsAndKeepsRunTimeTexts) {
    open();
    control("dialogLater").setText("stale");  // inside the hidden dialog
    window_->setBusy(true);
    window_->setTranslatedStatus(true);  // the disk says otherwise; the reload reads it
    window_->applyLanguage("zh-cn");
    EXPECT_EQ(control("dialogLater").text(), "res_updateLater");
    EXPECT_EQ(shownText("dialogLater"), "稍后更新");
    // The layout texts went in, then the state's texts came back over them.
    EXPECT_EQ(shownText("translate"), "处理中…");
    EXPECT_FALSE(control("translate").isEnabled());
    EXPECT_EQ(shownText("translationStatus"), "未汉化");
    EXPECT_EQ(shownText("gamePath"), "请选择正确的游戏路径");
}

TEST_F(MainWindowTest, ShownFollowsMinimiseAndRestore) {
    open();
    EXPECT_FALSE(window_->isShown());
    window_->show(true);
    EXPECT_TRUE(window_->isShown());
    window_->minimize();
    EXPECT_FALSE(window_->isShown());
    host_->restore();
    EXPECT_TRUE(window_->isShown());
}

TEST_F(MainWindowTest, TitleBarButtonsMinimiseAndClose) {
    open();
    window_->show(true);
    clickNotify("minbtn");
    EXPECT_TRUE(host_->isMinimized());
    clickNotify("closebtn");
    EXPECT_TRUE(host_->destroyed());
}

}  // namespace
}  // namespace mwtest

namespace mwtest {
namespace {

TEST_F(MainWindowTest, FramesAreSizedAndHaveRoundedCorners) {
    open();
    const kit::Frame& frame = host_->render();
    EXPECT_EQ(frame.width, 960);
    EXPECT_EQ(frame.height, 640);
    // The corner pixel is outside the rounded outline; the middle of the window is not.
    EXPECT_EQ(frame.pixel(0, 0) >> 24, 0u);
    EXPECT_EQ(frame.pixel(959, 639) >> 24, 0u);
    EXPECT_EQ(frame.pixel(480, 320) >> 24, 0xFFu);
}

}  // namespace
}  // namespace mwtest

namespace mwtest {
namespace {

TEST_F(MainWindowTest, WithoutALanguageDocumentTextsAreTheirIds) {
    std::optional<std::string> layout = skin_->package().read("MainWindow.xml");
    ASSERT_TRUE(layout);
    const std::vector<std::uint8_t> bytes = kittest::makeZip({{"MainWindow.xml", *layout}});
    std::unique_ptr<kit::Skin> skin = kit::Skin::open(bytes);
    ASSERT_NE(skin, nullptr);
    hosts::HeadlessHost host;  // outlives the window
    TestWindow window(*skin, settingsFile_, download_.operation(), desktop_);
    ASSERT_TRUE(host.open(window));

    EXPECT_EQ(window.languageTable().texts().size(), 0u);
    EXPECT_EQ(window.findControl("translate")->text(), "translate");
    EXPECT_EQ(window.findControl("translationStatus")->text(), "untranslated");
    // The failed load stopped the language step before the title and the tooltips.
    EXPECT_EQ(host.title(), "");
    EXPECT_EQ(window.findControl("closebtn")->toolTip(), "");

    window.applyLanguage("zh-cn");
    ASSERT_NE(window.toast(), nullptr);
    EXPECT_TRUE(window.toast()->isVisible());
    EXPECT_EQ(window.toast()->text(), "Unable to load skin/languages/zh-cn.xml.");
}

}  // namespace
}  // namespace mwtest
