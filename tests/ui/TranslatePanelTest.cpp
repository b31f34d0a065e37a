// The translate and restore panel without the payload: the wait for the remote document,
// the refusal by the document, the checks before a run and the result messages.

#include <chrono>
#include <fstream>

#include "MainWindowTestSupport.h"
#include "translation/Payload.h"
#include "translation/PayloadIdentity.h"

namespace mwtest {
namespace {

using translation::Result;

// Stand-ins for the payload's two files. This test program carries no payload archive,
// so the window is given their facts (setPayloadFacts) as the archive's index would.
const std::string kStandIns[] = {"the payload's dxgi.dll", "the payload's pak, longer"};

// Puts both stand-ins into `game` by hand and returns their facts: with them given to the
// window, the folder reads as localised.
translation::PayloadFacts placePayloadFiles(const fs::path& game) {
    translation::PayloadFacts facts;
    for (std::size_t i = 0; i < translation::kPayloadFileCount; ++i) {
        const fs::path file = game / translation::payloadFiles[i].relativePath();
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << kStandIns[i];
        facts[i] = translation::fileFacts(file).value_or(translation::PayloadFileFacts{});
    }
    return facts;
}

// Another mod's file over payload file `index`: the same size, other bytes, a later
// modification time.
void overwriteWithOthersFile(const fs::path& game, std::size_t index) {
    const fs::path file = game / translation::payloadFiles[index].relativePath();
    const auto modified = fs::last_write_time(file);
    std::string other = kStandIns[index];
    other.front() ^= 1;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << other;
    fs::last_write_time(file, modified + std::chrono::seconds(2));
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

// The badge is the payload's files, not any files at its paths: their CRC-32 is taken on a
// worker, and the answer kept as long as the files keep their size and modification time.
TEST_F(MainWindowTest, BadgeComparesTheFilesWithThePayloadOffTheWindowsThread) {
    const fs::path game = makeSteamGame();
    const auto facts = placePayloadFiles(game);
    open(std::nullopt, [&](TestWindow& w) { w.setPayloadFacts(facts); });
    EXPECT_TRUE(window_->isStatusCheckUnderWay());
    ASSERT_TRUE(pumpUntil([&] { return shownText("translationStatus") == "汉化成功"; }));
    EXPECT_FALSE(window_->isStatusCheckUnderWay());

    window_->refreshStatus();  // the files did not change: the kept answer, no new check
    EXPECT_FALSE(window_->isStatusCheckUnderWay());
    EXPECT_EQ(shownText("translationStatus"), "汉化成功");

    overwriteWithOthersFile(game, 1);
    window_->refreshStatus();
    EXPECT_TRUE(window_->isStatusCheckUnderWay());
    ASSERT_TRUE(pumpUntil([&] { return !window_->isStatusCheckUnderWay(); }));
    EXPECT_EQ(shownText("translationStatus"), "未汉化");
    EXPECT_EQ(shownText("translate"), "一键汉化");

    // A size that differs decides at once, without reading.
    std::ofstream(game / translation::payloadFiles[0].relativePath(), std::ios::app) << "more";
    window_->refreshStatus();
    EXPECT_FALSE(window_->isStatusCheckUnderWay());
    EXPECT_EQ(shownText("translationStatus"), "未汉化");
}

// A click decides on the files as they are, not on the badge's last answer: another mod's
// files written over a localised folder are never "restored" away.
TEST_F(MainWindowTest, ClickDecidesOnTheFilesNotOnTheKeptAnswer) {
    const fs::path game = makeSteamGame();
    const auto facts = placePayloadFiles(game);
    open(std::nullopt, [&](TestWindow& w) { w.setPayloadFacts(facts); });
    deliverDocument(200, documentBody({}, "\"translationDisabled\":true"));
    ASSERT_TRUE(pumpUntil([&] { return shownText("translationStatus") == "汉化成功"; }));

    overwriteWithOthersFile(game, 0);
    overwriteWithOthersFile(game, 1);
    clickNotify("translate");
    // An install, which the document refuses: nothing runs, nothing is removed.
    EXPECT_FALSE(window_->isRunUnderWay());
    EXPECT_TRUE(window_->isDialogOpen());
    EXPECT_EQ(shownText("translationStatus"), "未汉化");
    EXPECT_TRUE(fs::exists(game / translation::payloadFiles[0].relativePath()));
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
        // Without the payload linked in the room needed is unknown: the general text.
        {8, false, "文件操作失败，请检查目录权限、文件占用及磁盘空间。"},
        {9, false, "没有写入游戏目录的权限，请检查目录权限及只读属性后重试。"},
        {10, true, "游戏文件正被其他程序占用，请关闭相关程序后重试。"},
        {11, false, "文件操作失败，请检查目录权限、文件占用及磁盘空间。"},
        {-1, true, "文件操作失败，请检查目录权限、文件占用及磁盘空间。"},
    };
    for (const Case& c : cases) {
        window_->showRunResult(static_cast<Result>(c.result), c.restore);
        EXPECT_EQ(toastText(), c.expected) << c.result << " restore " << c.restore;
    }
}

// What a whole run tells beyond its result: the room a full disk lacks (rounded up, never
// too little), files set aside by an install or left by a restore; and what the start's
// recovery did.
TEST_F(MainWindowTest, RunAndRecoveryReports) {
    open();
    using translation::RecoveryOutcome;
    struct RunCase {
        Result result;
        bool restore;
        std::uint64_t bytes;
        std::vector<std::size_t> setAside, leftInPlace;
        const char* expected;
    };
    const RunCase runs[] = {
        {Result::NotEnoughSpace,
         false,
         63157862,
         {},
         {},
         "磁盘空间不足，汉化需要至少 60.3 MB 可用空间，请清理后重试。"},
        {Result::NotEnoughSpace,
         false,
         1,
         {},
         {},
         "磁盘空间不足，汉化需要至少 0.1 MB 可用空间，请清理后重试。"},
        {Result::Success,
         false,
         0,
         {0},
         {},
         "汉化成功，原有的同名文件已移至游戏目录的 .vesk2-originals 文件夹，恢复原文时会放回。"},
        {Result::Success, true, 0, {}, {0}, "已恢复原文，不属于本工具的同名文件已保留。"},
        {Result::Success, true, 0, {}, {}, "已恢复原文"},
    };
    for (const RunCase& c : runs) {
        translation::RunReport report;
        report.result = c.result;
        report.bytesNeeded = c.bytes;
        report.setAside = c.setAside;
        report.leftInPlace = c.leftInPlace;
        window_->showRunReport(report, c.restore);
        EXPECT_EQ(toastText(), c.expected);
    }
    struct RecoveryCase {
        std::vector<RecoveryOutcome> outcomes;
        const char* expected;
    };
    const RecoveryCase recoveries[] = {
        {{RecoveryOutcome::RolledBack}, "上次操作未完成，游戏目录已恢复到操作前的状态。"},
        {{RecoveryOutcome::RolledBack, RecoveryOutcome::RolledForward},
         "上次操作未完成，现已完成。"},
        {{RecoveryOutcome::RolledForward, RecoveryOutcome::Kept},
         "上次操作未完成且无法自动恢复，请保留游戏目录中的 .vesk2-translation 备份文件夹。"},
    };
    for (const RecoveryCase& c : recoveries) {
        window_->showToast("");
        translation::RecoveryReport report;
        for (const auto outcome : c.outcomes) {
            report.runs.push_back({"/games/VESK2", outcome});
        }
        window_->showRecoveryReport(report);
        EXPECT_EQ(toastText(), c.expected);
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
