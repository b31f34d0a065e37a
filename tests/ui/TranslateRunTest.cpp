// Install and restore runs from the window against a real temporary game folder, with the
// payload archive linked in: the badge and the button follow what is on the disk. (That
// each click reads the disk first is shown without the payload, in TranslatePanelTest.)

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
