// The translate and restore panel without the payload: the wait for the remote document,
// the refusal by the document, the checks before a run and the result messages.

#include <fstream>

#include "MainWindowTestSupport.h"
#include "translation/Payload.h"

namespace mwtest {
namespace {

using translation::Result;

// Puts both payload files into `game` by hand, so the folder reads as localised.
void placePayloadFiles(const fs::path& game) {
    for (const translation::PayloadFile& file : translation::payloadFiles) {
        fs::create_directories((game / file.relativePath()).parent_path());
        std::ofstream(game / file.relativePath()) << "payload";
    }
}

TEST_F(MainWindowTest, TranslateWaitsForTheDocumentThenRunsWithoutASecondClick) {
    makeSteamGame();
    open();
    clickNotify("translate");
    EXPECT_TRUE(window_->isPendingTranslate());
    EXPECT_TRUE(window_->isBusy());
    EXPECT_EQ(shownText("translate"), "正在获取配置…");
    EXPECT_FALSE(control("translate").isEnabled());
    EXPECT_FALSE(control("steam").isEnabled());

    download_.answer(200, documentBody({{"UU", "c", ""}}));
    ASSERT_TRUE(pumpUntil([&] { return !window_->isPendingTranslate(); }));
    // The click went on into the run by itself, on the tick that took the document.
    EXPECT_TRUE(window_->isRunUnderWay());
    EXPECT_TRUE(window_->isBusy());
    EXPECT_EQ(shownText("translate"), "处理中…");
    ASSERT_TRUE(pumpUntil([&] { return !window_->isBusy(); }));
    // This test program carries no payload archive, so the run ends there.
    EXPECT_EQ(toastText(), "汉化资源解压失败，请重新下载工具。");
    EXPECT_EQ(shownText("translate"), "一键汉化");
    EXPECT_FALSE(window_->isDialogOpen());
}

TEST_F(MainWindowTest, TranslateWaitEndsInTheServiceNoticeWhenTheDownloadFails) {
    makeSteamGame();
    open();
    clickNotify("translate");
    ASSERT_TRUE(window_->isPendingTranslate());

    download_.answer(0, {});
    ASSERT_TRUE(pumpUntil([&] { return !window_->isPendingTranslate(); }));
    EXPECT_FALSE(window_->isBusy());
    EXPECT_FALSE(window_->isRunUnderWay());
    EXPECT_TRUE(window_->isDialogOpen());
    EXPECT_FALSE(window_->isUpdateDialog());
    EXPECT_EQ(shownText("dialogTitle"), "获取汉化资源失败");
    EXPECT_EQ(shownText("translate"), "一键汉化");
    EXPECT_TRUE(control("translate").isEnabled());
}

TEST_F(MainWindowTest, TranslationDisabledRefusesInstallsButNeverRestores) {
    const fs::path game = makeSteamGame();
    open();
    deliverDocument(200, documentBody({}, "\"translationDisabled\":true"));

    clickNotify("translate");
    EXPECT_TRUE(window_->isDialogOpen());
    EXPECT_FALSE(window_->isUpdateDialog());
    EXPECT_FALSE(window_->isBusy());
    window_->closeDialog();

    placePayloadFiles(game);  // the click reads the disk first: now a restore
    clickNotify("translate");
    EXPECT_FALSE(window_->isDialogOpen());
    ASSERT_TRUE(window_->isBusy());
    ASSERT_TRUE(pumpUntil([&] { return !window_->isBusy(); }));
    EXPECT_EQ(toastText(), "已恢复原文");
    EXPECT_EQ(shownText("translationStatus"), "未汉化");
    EXPECT_FALSE(fs::exists(game / translation::payloadFiles[0].relativePath()));
}

TEST_F(MainWindowTest, RestoreNeverWaitsForTheDocument) {
    const fs::path game = makeSteamGame();
    placePayloadFiles(game);
    open();  // the document never arrives
    clickNotify("translate");
    EXPECT_FALSE(window_->isPendingTranslate());
    ASSERT_TRUE(pumpUntil([&] { return !window_->isBusy(); }));
    EXPECT_EQ(toastText(), "已恢复原文");
}

TEST_F(MainWindowTest, TranslateWithoutAUsableFolderSaysSoAndStartsNothing) {
    open();
    deliverDocument(200, documentBody({}));
    clickNotify("translate");
    EXPECT_FALSE(window_->isBusy());
    EXPECT_FALSE(window_->isRunUnderWay());
    EXPECT_EQ(toastText(), "所选目录中未找到 VESK2.exe，请重新选择。");
}

TEST_F(MainWindowTest, RunResultMessages) {
    open();
    struct Case {
        int result;
        bool restore;
        const char* expected;
    };
    const Case cases[] = {
        {0, false, "汉化成功"},
        {0, true, "已恢复原文"},
        {1, false, "请关闭游戏后，再执行操作。"},
        {2, false, "无法检查游戏进程，请重试。"},
        {3, false, "所选目录中未找到 VESK2.exe，请重新选择。"},
        {4, false, "汉化资源解压失败，请重新下载工具。"},
        {5, true, "文件操作失败，请检查目录权限、文件占用及磁盘空间。"},
        {6, false, "文件操作及回滚失败，请保留游戏目录中的 .vesk2-translation 备份文件夹。"},
        {7, true, "另一个窗口正在操作，请稍后再试。"},
        {8, false, "文件操作失败，请检查目录权限、文件占用及磁盘空间。"},
        {-1, true, "文件操作失败，请检查目录权限、文件占用及磁盘空间。"},
    };
    for (const Case& c : cases) {
        window_->showRunResult(static_cast<Result>(c.result), c.restore);
        EXPECT_EQ(toastText(), c.expected) << c.result << " restore " << c.restore;
    }
}

TEST_F(MainWindowTest, BadgeAndButtonStylesFollowTheState) {
    open();
    window_->setTranslatedStatus(true);
    EXPECT_EQ(shownText("translationStatus"), "汉化成功");
    EXPECT_EQ(control("translationStatus").asLabel()->textColor(), 0xFFC5B4FFu);
    EXPECT_EQ(control("statusIcon").bkImage(),
              "file='assets/status-success.svg' size='16,16' align='center|vcenter'");
    kit::Button* button = control("translate").asButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->bkColor(), 0x14FFFFFFu);
    EXPECT_EQ(button->hotTextColor(), 0xFFC5B4FFu);
    EXPECT_EQ(button->pushedTextColor(), 0xFFC5B4FFu);

    window_->setTranslatedStatus(false);
    EXPECT_EQ(shownText("translationStatus"), "未汉化");
    EXPECT_EQ(control("statusIcon").bkImage(),
              "file='assets/status.svg' size='16,16' align='center|vcenter'");
    EXPECT_EQ(button->bkColor(), 0xFF7656FFu);
    EXPECT_EQ(button->hotTextColor(), 0xFFF7F4FFu);
}

}  // namespace
}  // namespace mwtest
