// Install and restore runs from the window against a real temporary game folder, with the
// payload archive linked in: the badge and the button follow what is on the disk. (That
// each click reads the disk first is shown without the payload, in TranslatePanelTest.)

#include "MainWindowTestSupport.h"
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

}  // namespace
}  // namespace mwtest
