// The game path panel: edition selection, detection, the folder picker and saving.

#include "MainWindowTestSupport.h"
#include "game/SettingsStore.h"
#include "translation/Transaction.h"

namespace mwtest {
namespace {

using ui::FolderPick;

TEST_F(MainWindowTest, FirstStartDetectsShowsAndSavesTheSteamPath) {
    const fs::path game = makeSteamGame();
    open();
    EXPECT_EQ(window_->currentGamePath(), game);
    EXPECT_FALSE(window_->isPathExplicit());
    EXPECT_EQ(shownText("gamePath"), game.string());
    EXPECT_EQ(control("gamePath").toolTip(), game.string());
    EXPECT_TRUE(control("pathFeedback").isVisible());
    EXPECT_FALSE(toastShown());
    EXPECT_EQ(game::loadGamePath(settingsFile_, game::GameEdition::Steam), game);
}

TEST_F(MainWindowTest, QuillaWithoutLauncherShowsPlaceholderAndNotFound) {
    open();
    window_->selectEdition(game::GameEdition::Quilla);
    EXPECT_TRUE(window_->currentGamePath().empty());
    EXPECT_EQ(shownText("gamePath"), "请选择正确的游戏路径");
    EXPECT_EQ(toastText(), "未找到QUILLA版 VESK2，请手动选择包含VESK2.exe的目录");
    EXPECT_FALSE(control("pathFeedback").isVisible());
    EXPECT_EQ(shownText("translationStatus"), "未汉化");
    // The toggle pair follows the selection.
    EXPECT_EQ(control("quilla").bkColor(), 0xFF5C39D4u);
    EXPECT_EQ(control("steam").bkColor(), 0xFF242047u);
}

TEST_F(MainWindowTest, DetectionNeverOverridesAnExplicitPathUnlessForced) {
    const fs::path saved = makeGameFolder(base_ / "saved-game");
    ASSERT_TRUE(game::saveGamePath(settingsFile_, game::GameEdition::Steam, saved));
    const fs::path library = makeSteamGame();
    open();

    EXPECT_EQ(window_->currentGamePath(), saved);
    EXPECT_TRUE(window_->isPathExplicit());
    window_->detectGamePath(false);
    EXPECT_EQ(window_->currentGamePath(), saved);

    // Switching back and forth reloads the saved path and detects nothing.
    window_->selectEdition(game::GameEdition::Quilla);
    window_->selectEdition(game::GameEdition::Steam);
    EXPECT_EQ(window_->currentGamePath(), saved);

    clickNotify("detect");
    EXPECT_EQ(window_->currentGamePath(), library);
    EXPECT_FALSE(window_->isPathExplicit());
    EXPECT_EQ(game::loadGamePath(settingsFile_, game::GameEdition::Steam), library);
}

TEST_F(MainWindowTest, ForcedDetectionFindingNothingKeepsThePath) {
    open();
    window_->selectEdition(game::GameEdition::Quilla);
    const fs::path chosen = makeGameFolder(base_ / "chosen");
    window_->setGamePath(chosen);
    clickNotify("detect");
    EXPECT_EQ(window_->currentGamePath(), chosen);
    EXPECT_TRUE(window_->isPathExplicit());
    EXPECT_EQ(toastText(), "未找到QUILLA版 VESK2，请手动选择包含VESK2.exe的目录");
}

TEST_F(MainWindowTest, FolderPickerOutcomes) {
    const fs::path previous = makeSteamGame();
    const fs::path empty = base_ / "empty";
    fs::create_directories(empty);
    const fs::path picked = makeGameFolder(base_ / "picked");
    fs::create_directories(base_ / "x");
    struct Case {
        const char* what;
        FolderPick pick;
        fs::path expectedPath;
        std::string expectedToast;
    };
    const Case cases[] = {
        {"cancelled", {FolderPick::Outcome::Cancelled, {}}, previous, ""},
        {"failed",
         {FolderPick::Outcome::Failed, {}},
         previous,
         "无法打开或读取目录选择窗口，请重试"},
        {"empty folder",
         {FolderPick::Outcome::Picked, empty},
         previous,
         "所选目录中未找到 VESK2.exe，请重新选择。"},
        {"missing folder",
         {FolderPick::Outcome::Picked, base_ / "missing"},
         previous,
         "所选目录中未找到 VESK2.exe，请重新选择。"},
        {"accepted, stored in normal form",
         {FolderPick::Outcome::Picked, base_ / "." / "x" / ".." / "picked"},
         picked,
         ""},
    };
    for (const Case& c : cases) {
        open();
        ASSERT_EQ(window_->currentGamePath(), previous) << c.what;
        desktop_.nextPick = c.pick;
        clickNotify("browse");
        EXPECT_EQ(window_->currentGamePath(), c.expectedPath) << c.what;
        EXPECT_EQ(toastText(), c.expectedToast) << c.what;
        EXPECT_EQ(game::loadGamePath(settingsFile_, game::GameEdition::Steam), c.expectedPath)
            << c.what;
        // Next case starts from the library path again.
        ASSERT_TRUE(game::saveGamePath(settingsFile_, game::GameEdition::Steam, previous));
    }
}

// A folder picked inside the game folder, or the one that holds it, stands for the game
// folder: that is what is shown, saved and installed into.
TEST_F(MainWindowTest, PickedFolderResolvesToTheGameFolder) {
    const fs::path previous = makeSteamGame();
    const fs::path library = base_ / "苍澜之冠2 游戏" / "library";
    const fs::path game = makeGameFolder(library / "VESK2");
    fs::create_directories(game / "Vesk2" / "Binaries" / "Win64");
    makeGameFolder(base_ / "two" / "a");
    makeGameFolder(base_ / "two" / "b");
    struct Case {
        const char* what;
        fs::path picked;
        fs::path expected;  // previous: refused
    };
    const Case cases[] = {
        {"the inner Vesk2", game / "Vesk2", game},
        {"Binaries/Win64", game / "Vesk2" / "Binaries" / "Win64", game},
        {"the folder holding only the game folder", library, game},
        {"a folder holding two game folders", base_ / "two", previous},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(game::saveGamePath(settingsFile_, game::GameEdition::Steam, previous));
        open();
        desktop_.nextPick = {FolderPick::Outcome::Picked, c.picked};
        clickNotify("browse");
        EXPECT_EQ(window_->currentGamePath(), c.expected) << c.what;
        EXPECT_EQ(shownText("gamePath"), c.expected.string()) << c.what;
        EXPECT_EQ(game::loadGamePath(settingsFile_, game::GameEdition::Steam), c.expected)
            << c.what;
        EXPECT_EQ(toastText(), c.expected == previous ? text("invalidGamePath") : "") << c.what;
    }
}

// A folder inside the game folder saved by an earlier version comes back as the game folder.
TEST_F(MainWindowTest, SavedInnerFolderIsShownAndSavedAsTheGameFolder) {
    const fs::path game = makeGameFolder(base_ / "saved" / "VESK2");
    fs::create_directories(game / "Vesk2");
    ASSERT_TRUE(game::saveGamePath(settingsFile_, game::GameEdition::Steam, game / "Vesk2"));
    open();
    EXPECT_EQ(window_->currentGamePath(), game);
    EXPECT_TRUE(window_->isPathExplicit());
    EXPECT_TRUE(control("pathFeedback").isVisible());
    EXPECT_EQ(game::loadGamePath(settingsFile_, game::GameEdition::Steam), game);
}

TEST_F(MainWindowTest, PathFieldOpensThePickerLikeBrowse) {
    open();
    const fs::path picked = makeGameFolder(base_ / "picked");
    desktop_.nextPick = {FolderPick::Outcome::Picked, picked};
    clickNotify("gamePath");
    EXPECT_EQ(desktop_.picks, 1);
    EXPECT_EQ(desktop_.pickTitle,
              "苍澜之冠2 · 国际服汉化工具");  // the window's, not the program id
    EXPECT_EQ(window_->currentGamePath(), picked);
    EXPECT_TRUE(window_->isPathExplicit());
    EXPECT_TRUE(control("pathFeedback").isVisible());
}

TEST_F(MainWindowTest, PickerOpensAtTheGameFolderElseTheSteamLibrary) {
    const fs::path steamRoot = base_ / "home" / ".local" / "share" / "Steam";
    fs::create_directories(steamRoot / "steamapps" / "common");  // a library without the game
    const fs::path shown = makeGameFolder(base_ / "shown");
    struct Case {
        const char* what;
        game::GameEdition edition;
        fs::path gamePath;  // set before the pick; empty: none
        fs::path expectedStart;
    };
    const Case cases[] = {
        {"the game folder", game::GameEdition::Steam, shown, shown},
        {"Steam's games folder",
         game::GameEdition::Steam,
         {},
         fs::canonical(steamRoot / "steamapps" / "common")},
        {"a vanished game folder", game::GameEdition::Steam, base_ / "gone",
         fs::canonical(steamRoot / "steamapps" / "common")},
        {"the launcher's game folder", game::GameEdition::Quilla, shown, shown},
        {"no launcher folder: the desktop's choice", game::GameEdition::Quilla, {}, {}},
    };
    int fresh = 0;  // each case has settings of its own: a path set before is not loaded
    for (const Case& c : cases) {
        open(base_ / ("settings-" + std::to_string(++fresh)) / "user.ini");
        window_->selectEdition(c.edition);
        if (!c.gamePath.empty()) {
            window_->setGamePath(c.gamePath);
        }
        desktop_.startFolder = "unset";
        clickNotify("browse");
        EXPECT_EQ(desktop_.startFolder, c.expectedStart) << c.what;
    }
}

TEST_F(MainWindowTest, NoControlStaysHotAfterThePickerCloses) {
    for (const char* name : {"browse", "gamePath"}) {
        for (FolderPick::Outcome outcome :
             {FolderPick::Outcome::Cancelled, FolderPick::Outcome::Picked}) {
            open();
            desktop_.nextPick = {outcome, makeGameFolder(base_ / "picked")};
            clickAt(name);
            ASSERT_EQ(desktop_.picks, 1) << name;
            EXPECT_EQ(window_->hotControl(), nullptr) << name;
            const kit::Button* button = control(name).asButton();
            ASSERT_NE(button, nullptr) << name;
            EXPECT_FALSE(button->isHot()) << name;
            EXPECT_FALSE(button->isPushed()) << name;
            desktop_.picks = 0;
        }
    }
}

// Desktop services whose picker, while open, lets the user click "browse" again.
class ReenteringDesktop : public FakeDesktop {
public:
    ui::MainWindow* window = nullptr;
    FolderPick pickFolder(void* parent, const fs::path& start,
                          const std::string& title = {}) override {
        FolderPick pick = FakeDesktop::pickFolder(parent, start, title);
        if (window != nullptr && picks == 1) {
            window->sendNotify(window->findControl("browse"), kit::kNotifyClick);
        }
        return pick;
    }
};

TEST_F(MainWindowTest, ClickWhileThePickerIsOpenOpensNoSecondPicker) {
    ReenteringDesktop desktop;
    hosts::HeadlessHost host;  // outlives the window
    TestWindow window(*skin_, settingsFile_, download_.operation(), desktop);
    ASSERT_TRUE(host.open(window));
    desktop.window = &window;
    const fs::path picked = makeGameFolder(base_ / "picked");
    desktop.nextPick = {FolderPick::Outcome::Picked, picked};
    window.sendNotify(window.findControl("browse"), kit::kNotifyClick);
    EXPECT_EQ(desktop.picks, 1);
    EXPECT_EQ(window.currentGamePath(), picked);
}

TEST_F(MainWindowTest, EmptySettingsPathMakesEverySaveReportFailure) {
    const fs::path library = makeSteamGame();
    const fs::path picked = makeGameFolder(base_ / "picked");
    const std::string failed = "游戏路径配置保存失败，请检查配置目录权限。";

    open(fs::path());  // detection at start saves, and fails
    EXPECT_EQ(window_->currentGamePath(), library);
    EXPECT_EQ(toastText(), failed) << "detected at start";

    window_->showToast({});
    clickNotify("detect");
    EXPECT_EQ(toastText(), failed) << "detect";

    window_->showToast({});
    desktop_.nextPick = {FolderPick::Outcome::Picked, picked};
    clickNotify("browse");
    EXPECT_EQ(toastText(), failed) << "browse";
    EXPECT_EQ(window_->currentGamePath(), picked) << "the path is still used";

    // Nothing saved survives: selecting the edition again finds no saved path.
    window_->selectEdition(game::GameEdition::Steam);
    EXPECT_FALSE(window_->isPathExplicit());
}

// A folder reached through a link (a home at /home -> /var/home, say) is taken in its
// link-free form, whether it was loaded, detected or picked; the install's check, which
// refuses a link at any prefix, then agrees with the path check.
TEST_F(MainWindowTest, FoldersBehindALinkAreTakenInTheirRealForm) {
    const fs::path real = fs::canonical(base_) / "var" / "home";
    const fs::path link = base_ / "linked-home";
    fs::create_directories(real);
    fs::create_directory_symlink(real, link);
    const fs::path savedGame = makeGameFolder(real / "saved" / "VESK2");
    const fs::path libraryGame =
        makeGameFolder(real / "library" / "steamapps" / "common" / "VESK2");
    const fs::path pickedGame = makeGameFolder(real / "picked" / "VESK2");
    const fs::path steamApps = base_ / "home" / ".local" / "share" / "Steam" / "steamapps";
    fs::create_directories(steamApps);
    std::ofstream(steamApps / "libraryfolders.vdf")
        << "\"libraryfolders\"\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" << (link / "library").string()
        << "\"\n\t}\n}\n";
    // A loaded path is used as it resolves; the file keeps what it holds until a save.
    const auto check = [&](const fs::path& expected, const char* what, bool saved = true) {
        EXPECT_EQ(window_->currentGamePath(), expected) << what;
        EXPECT_EQ(shownText("gamePath"), expected.string()) << what;
        if (saved) {
            EXPECT_EQ(game::loadGamePath(settingsFile_, game::GameEdition::Steam), expected)
                << what;
        }
        EXPECT_TRUE(control("pathFeedback").isVisible()) << what;
        EXPECT_TRUE(translation::hasNoReparsePoint(window_->currentGamePath() /
                                                   "Vesk2/Binaries/Win64/dxgi.dll"))
            << what;
    };

    ASSERT_TRUE(
        game::saveGamePath(settingsFile_, game::GameEdition::Steam, link / "saved" / "VESK2"));
    open();
    check(savedGame, "loaded", false);
    clickNotify("detect");
    check(libraryGame, "detected");
    desktop_.nextPick = {FolderPick::Outcome::Picked, link / "picked" / "VESK2"};
    clickNotify("browse");
    EXPECT_FALSE(toastShown());
    check(pickedGame, "picked");
}

}  // namespace
}  // namespace mwtest
