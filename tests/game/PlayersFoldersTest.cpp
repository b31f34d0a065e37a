// The settings file of a profile named in Chinese remembers game folders named in every
// script players use, and one deeper than 300 characters, and gives them back whole.

#include <string>
#include <utility>
#include <vector>

#include "FixtureHome.h"
#include "game/SettingsStore.h"
#include "support/PlayerNames.h"

namespace gametest {
namespace {

using game::GameEdition;

class PlayersFoldersTest : public FixtureHome {};

TEST_F(PlayersFoldersTest, SavedFoldersComeBackWhole) {
    const fs::path settings = base_ / "data" / "VESK2" / "user.ini";
    std::vector<std::pair<std::string, fs::path>> folders;
    for (const auto& name : testsupport::playerNames()) {
        folders.emplace_back(name.name, testsupport::playerPath(name));
    }
    folders.emplace_back("deeper than 300", testsupport::deepFolder(300));
    for (const auto& [what, relative] : folders) {
        const fs::path game = makeGameFolder(base_ / "Games" / relative / "VESK2");
        ASSERT_TRUE(game::saveGamePath(settings, GameEdition::Steam, game)) << what;
        ASSERT_TRUE(game::saveGamePath(settings, GameEdition::Quilla, game)) << what;
        EXPECT_EQ(game::loadGamePath(settings, GameEdition::Steam), game) << what;
        EXPECT_EQ(game::loadGamePath(settings, GameEdition::Quilla), game) << what;
    }
}

}  // namespace
}  // namespace gametest
