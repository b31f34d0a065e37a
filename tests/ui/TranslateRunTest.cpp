// Install and restore runs from the window against a real temporary game folder, with the
// payload archive linked in: the badge and the button follow what is on the disk. (That
// each click reads the disk first is shown without the payload, in TranslatePanelTest.)

#include <fstream>

#include "MainWindowTestSupport.h"
#include "game/SettingsStore.h"
#include "translation/Payload.h"

namespace mwtest {
namespace {

class TranslateRunTest : public MainWindowTest {
protected:
    bool payloadOnDisk(const fs::path& game) {
        for (const translation::PayloadFile& file : translation::payloadFiles) {
            if (!fs::is_regular_file(game / file.relativePath())) {
                return false;
            }
        }
        return true;
    }

    // Puts the payload's own files into `game` by hand, so the folder reads as localised and
    // a restore takes them out (files that are not the payload's it leaves in place).
    static void placePayloadFiles(const fs::path& game) {
        translation::PayloadData data;
        ASSERT_TRUE(translation::extractPayload(data));
        for (std::size_t i = 0; i < translation::kPayloadFileCount; ++i) {
            const fs::path location = game / translation::payloadFiles[i].relativePath();
            fs::create_directories(location.parent_path());
            std::ofstream(location, std::ios::binary)
                .write(reinterpret_cast<const char*>(data[i].data()),
                       static_cast<std::streamsize>(data[i].size()));
        }
    }

    void runToEnd() {
        clickNotify("translate");
        ASSERT_TRUE(window_->isRunUnderWay());
        ASSERT_TRUE(pumpUntil([&] { return !window_->isBusy(); }));
    }
};

TEST_F(TranslateRunTest, BadgeFollowsTheDiskThroughInstallAndRestore) {
    ASSERT_FALSE(translation::embeddedPayloadArchive().empty());
    const fs::path game = makeSteamGame();
    open();
    deliverDocument(200, documentBody({}));
    ASSERT_EQ(shownText("translationStatus"), "未汉化");

    runToEnd();
    EXPECT_TRUE(payloadOnDisk(game));
    EXPECT_EQ(toastText(), "汉化成功");
    EXPECT_EQ(shownText("translationStatus"), "汉化成功");
    EXPECT_EQ(shownText("translate"), "恢复原文");
    EXPECT_TRUE(control("translate").isEnabled());

    runToEnd();
    EXPECT_FALSE(payloadOnDisk(game));
    EXPECT_EQ(toastText(), "已恢复原文");
    EXPECT_EQ(shownText("translationStatus"), "未汉化");
    EXPECT_EQ(shownText("translate"), "一键汉化");
}

TEST_F(TranslateRunTest, TranslationDisabledRefusesInstallsButNeverRestores) {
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

TEST_F(TranslateRunTest, RestoreNeverWaitsForTheDocument) {
    const fs::path game = makeSteamGame();
    placePayloadFiles(game);
    open();  // the document never arrives
    clickNotify("translate");
    EXPECT_FALSE(window_->isPendingTranslate());
    ASSERT_TRUE(pumpUntil([&] { return !window_->isBusy(); }));
    EXPECT_EQ(toastText(), "已恢复原文");
}

// Another mod's dxgi.dll: the install says it was set aside, the restore puts it back.
TEST_F(TranslateRunTest, AnotherModsDllIsSetAsideAndComesBack) {
    const fs::path game = makeSteamGame();
    const fs::path dll = game / translation::payloadFiles[0].relativePath();
    fs::create_directories(dll.parent_path());
    std::ofstream(dll, std::ios::binary) << "an overlay's dxgi.dll";
    open();
    deliverDocument(200, documentBody({}));

    runToEnd();
    EXPECT_EQ(
        toastText(),
        "汉化成功，原有的同名文件已移至游戏目录的 .vesk2-originals 文件夹，恢复原文时会放回。");
    runToEnd();
    EXPECT_EQ(toastText(), "已恢复原文");
    std::ifstream in(dll, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "an overlay's dxgi.dll");
}

// A run killed after it moved the player's dll aside is rolled back when the window opens,
// and the toast says so.
TEST_F(TranslateRunTest, AnInterruptedRunIsFinishedWhenTheWindowOpens) {
    const fs::path game = makeSteamGame();
    const fs::path dll = game / translation::payloadFiles[0].relativePath();
    fs::create_directories(dll.parent_path());
    const fs::path backup = game / ".vesk2-translation-4194304-1";
    fs::create_directories(backup);
    std::ofstream(backup / "0.old") << "the player's dxgi.dll";
    std::ofstream(backup / "journal.txt") << "vesk2-run 1\nowner 4194304 1\nmode install\n"
                                             "phase started\nfile 0 foreign 0 10 1\n"
                                             "file 1 absent 0 10 2\n";
    open();
    ASSERT_TRUE(pumpUntil([&] { return !window_->isRecoveryUnderWay(); }));
    EXPECT_EQ(toastText(), "上次操作未完成，游戏目录已恢复到操作前的状态。");
    std::ifstream in(dll);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the player's dxgi.dll");
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_EQ(shownText("translationStatus"), "未汉化");
}

// A Steam library on a disk whose folder name is not UTF-8 ("苍澜" in GBK, from a Windows
// disk): the game in it is found, shown with U+FFFD for the stray bytes, saved, and
// installed into.
TEST_F(TranslateRunTest, GameInALibraryNamedInBytesThatAreNotUtf8) {
    const fs::path library = base_ / "mnt" / "\xB2\xD4\xC0\xBD 库";
    const fs::path game = makeGameFolder(library / "steamapps" / "common" / "VESK2");
    const fs::path steamApps = base_ / "home" / ".local" / "share" / "Steam" / "steamapps";
    fs::create_directories(steamApps);
    std::ofstream(steamApps / "libraryfolders.vdf")
        << "\"libraryfolders\"\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" << library.string()
        << "\"\n\t}\n}\n";
    open();
    deliverDocument(200, documentBody({}));
    ASSERT_EQ(window_->currentGamePath(), game);
    const std::string shown =
        (base_ / "mnt").string() + "/\uFFFD\uFFFD\uFFFD\uFFFD 库/steamapps/common/VESK2";
    EXPECT_EQ(shownText("gamePath"), shown);
    EXPECT_EQ(control("gamePath").toolTip(), shown);
    EXPECT_EQ(game::loadGamePath(settingsFile_, game::GameEdition::Steam), game);

    runToEnd();
    EXPECT_EQ(toastText(), "汉化成功");
    EXPECT_TRUE(payloadOnDisk(game));
}

}  // namespace
}  // namespace mwtest
