// The update check and the modal dialog: the dot, the update button, the two variants,
// what the dialog swallows, and its keys.

#include "MainWindowTestSupport.h"
#include "kit/Event.h"

namespace mwtest {
namespace {

// The version here differs from the v1.0.2 checked as current, so the dot and the offer appear.
constexpr const char* kUpdateDocumentExtra =
    "\"updateVersion\":\"v8.0\",\"updateUrl\":\"https://example.com/download\"";

class UpdateDialogTest : public MainWindowTest {
protected:
    void openWithUpdate(const std::string& extra = kUpdateDocumentExtra) {
        open();
        deliverDocument(200, documentBody({{"UU", "a", "https://a.example/"}}, extra));
    }
    // Gives an empty name when nothing has focus, so no null is dereferenced.
    std::string focusedName() {
        kit::Control* focus = window_->focusedControl();
        return focus ? focus->name() : std::string();
    }
};

TEST_F(UpdateDialogTest, NoUpdateKeepsTheDotHiddenAndSaysLatest) {
    // Both an update version equal to the current one and no update version at all count as "no
    // update".
    for (const std::string extra : {"\"updateVersion\":\"v1.0.2\"", ""}) {
        openWithUpdate(extra);
        EXPECT_FALSE(control("updateDot").isVisible()) << extra;
        clickNotify("update");
        EXPECT_FALSE(window_->isDialogOpen()) << extra;
        EXPECT_EQ(toastText(), "当前已是最新版本") << extra;
    }
}

TEST_F(UpdateDialogTest, UpdateOfferShowsBothVersions) {
    openWithUpdate();
    EXPECT_TRUE(control("updateDot").isVisible());
    clickNotify("update");
    ASSERT_TRUE(window_->isDialogOpen());
    EXPECT_TRUE(window_->isUpdateDialog());
    EXPECT_TRUE(control("serviceModal").isVisible());
    EXPECT_TRUE(control("updateActions").isVisible());
    EXPECT_FALSE(control("serviceActions").isVisible());
    EXPECT_EQ(shownText("dialogTitle"), "应用更新");
    EXPECT_EQ(shownText("currentVersion"), "v1.0.2");
    EXPECT_EQ(shownText("latestVersion"), "v8.0");
    EXPECT_EQ(shownText("dialogDescription"), "发现新版本 v8.0");
    // The offer row is 308 high, against 184 for the service notice below.
    EXPECT_EQ(control("dialogRow").fixedHeight(), 308);
    EXPECT_EQ(focusedName(), "dialogUpdate");
}

// After a failed fetch, clicking update starts loading again and shows a toast. The document that
// arrives later only shows the dot: the dialog waits for another click.
TEST_F(UpdateDialogTest, UpdateAfterAFailedDownloadRetriesAndOpensNoDialog) {
    open();
    deliverDocument(0, {});
    clickNotify("update");
    EXPECT_EQ(toastText(), "正在获取配置…");
    EXPECT_EQ(window_->loaderState(), boosters::RemoteConfigLoader::State::Loading);
    deliverDocument(200, documentBody({}, kUpdateDocumentExtra));
    EXPECT_TRUE(control("updateDot").isVisible());
    EXPECT_FALSE(window_->isDialogOpen());
}

// `clickNotify` sends each named control its notification directly. While the dialog is open, none
// of them takes effect: no run starts, the host is not destroyed, the desktop is not called and no
// toast appears. `clickAt` then tests real hit-testing.
TEST_F(UpdateDialogTest, OpenDialogSwallowsClicksOutsideItsButtons) {
    makeSteamGame();
    openWithUpdate();
    clickNotify("update");
    ASSERT_TRUE(window_->isDialogOpen());
    for (const char* name : {"translate", "detect", "copy0", "tutorial0", "more", "closebtn"}) {
        clickNotify(name);
    }
    EXPECT_FALSE(window_->isBusy());
    EXPECT_FALSE(host_->destroyed());
    EXPECT_EQ(desktop_.calls(), 0);
    EXPECT_FALSE(toastShown());

    // A real click where the translate button lies lands on the backdrop.
    clickAt("translate");
    EXPECT_FALSE(window_->isBusy());
    EXPECT_TRUE(window_->isDialogOpen());

    // A real click on "later" closes it, and the focus returns to "update".
    clickAt("dialogLater");
    EXPECT_FALSE(window_->isDialogOpen());
    EXPECT_FALSE(control("serviceModal").isVisible());
    EXPECT_EQ(focusedName(), "update");
}

// With two buttons, Tab and Shift+Tab each move focus to the other one, so both directions
// alternate.
TEST_F(UpdateDialogTest, TabAlternatesBetweenTheTwoButtons) {
    openWithUpdate();
    clickNotify("update");
    ASSERT_EQ(focusedName(), "dialogUpdate");
    host_->key(kit::kKeyTab);
    EXPECT_EQ(focusedName(), "dialogLater");
    host_->key(kit::kKeyTab);
    EXPECT_EQ(focusedName(), "dialogUpdate");
    host_->key(kit::kKeyTab, kit::kModShift);
    EXPECT_EQ(focusedName(), "dialogLater");
    host_->key('A');  // any other key stays in the dialog
    EXPECT_TRUE(window_->isDialogOpen());
    EXPECT_EQ(focusedName(), "dialogLater");
}

// Enter or Space presses the focused button. Opening the link closes the dialog only when the
// desktop reports success. Escape closes it either way.
TEST_F(UpdateDialogTest, EnterOnEachButtonOfTheOffer) {
    openWithUpdate();

    clickNotify("update");
    host_->key(kit::kKeyTab);  // to "later"
    host_->key(kit::kKeyReturn);
    EXPECT_FALSE(window_->isDialogOpen()) << "Enter on later";
    EXPECT_TRUE(desktop_.opened.empty());

    clickNotify("update");
    host_->key(kit::kKeyReturn);
    EXPECT_FALSE(window_->isDialogOpen()) << "Enter on update";
    EXPECT_EQ(desktop_.opened, std::vector<std::string>{"https://example.com/download"});

    desktop_.openResult = false;
    clickNotify("update");
    host_->key(kit::kKeySpace);
    EXPECT_TRUE(window_->isDialogOpen()) << "a refused link keeps the dialog";
    EXPECT_EQ(toastText(), "无法打开浏览器，请检查默认浏览器设置。");

    host_->key(kit::kKeyEscape);
    EXPECT_FALSE(window_->isDialogOpen());
}

// An offer without `updateUrl` keeps the dialog open and shows a toast when the update button is
// pressed.
TEST_F(UpdateDialogTest, UpdateButtonWithEmptyLinkKeepsTheDialog) {
    openWithUpdate("\"updateVersion\":\"v8.0\"");
    clickNotify("update");
    clickNotify("dialogUpdate");
    EXPECT_TRUE(window_->isDialogOpen());
    EXPECT_EQ(toastText(), "网络异常，请稍后重试");
    clickNotify("dialogLater");
    EXPECT_FALSE(window_->isDialogOpen());
}

// `showDialog(false)` opens the notice variant, which has a single confirm button. Tab keeps focus
// on that button, each of the three keys closes the dialog, and focus then goes to translate.
TEST_F(UpdateDialogTest, ServiceNoticeClosesOnEnterSpaceAndEscape) {
    open();
    for (std::uint32_t key : {kit::kKeyReturn, kit::kKeySpace, kit::kKeyEscape}) {
        window_->showDialog(false);
        ASSERT_TRUE(window_->isDialogOpen());
        EXPECT_EQ(shownText("dialogDescription"), "请检查本地网络后重试。");
        EXPECT_EQ(control("dialogRow").fixedHeight(), 184);
        EXPECT_FALSE(control("updateActions").isVisible());
        EXPECT_EQ(focusedName(), "dialogConfirm");
        host_->key(kit::kKeyTab);
        EXPECT_EQ(focusedName(), "dialogConfirm");
        host_->key(key);
        EXPECT_FALSE(window_->isDialogOpen()) << key;
        EXPECT_EQ(focusedName(), "translate") << key;
    }
}

}  // namespace
}  // namespace mwtest
