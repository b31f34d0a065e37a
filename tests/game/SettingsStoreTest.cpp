/*
 * Checks the game settings store on top of the profile file. settingsFilePath is derived from
 * XDG_DATA_HOME and HOME; editionSectionName maps each GameEdition to its section; saveGamePath
 * and loadGamePath keep one folder per edition under the key "Path". loadDoNotTrack reads a
 * [Privacy] flag that saves leave alone. Saving refuses a folder that is relative or does not
 * exist before it touches the file. Loading gives back a normalised folder, or an empty path when
 * the stored one is unusable.
 */
#include "FixtureHome.h"
#include "game/SettingsStore.h"

namespace gametest {
namespace {

using game::GameEdition;

// The UTF-16LE byte order mark that starts every file the store creates.
const std::string kMark = "\xFF\xFE";

// A UTF-16 text as UTF-8, for failure messages.
std::string readableUtf8(std::u16string_view text) {
    // u8string() returns std::string before C++20 and std::u8string since, so the text is copied
    // by iterators to build a std::string either way.
    const auto utf8 = fs::path(text).u8string();
    return std::string(utf8.begin(), utf8.end());
}

class SettingsStoreTest : public FixtureHome {
protected:
    fs::path settings() const { return base_ / "data" / "VESK2" / "user.ini"; }
};

TEST_F(SettingsStoreTest, SettingsPathFollowsTheXdgRules) {
    struct Case {
        std::optional<std::string> xdgDataHome;
        std::optional<std::string> home;
        std::string expected;
    };
    // An absolute XDG_DATA_HOME is used even when HOME is unset. A relative or empty one, or none,
    // falls back to HOME/.local/share. A HOME that is relative or unset then gives an empty path.
    const Case cases[] = {
        {"/x/data", "/h", "/x/data/VESK2/user.ini"},
        {"relative/data", "/h", "/h/.local/share/VESK2/user.ini"},
        {"", "/h", "/h/.local/share/VESK2/user.ini"},
        {std::nullopt, "/h", "/h/.local/share/VESK2/user.ini"},
        {std::nullopt, "relative", ""},
        {std::nullopt, std::nullopt, ""},
        {"/x/data", std::nullopt, "/x/data/VESK2/user.ini"},
    };
    for (const auto& c : cases) {
        setVariable("XDG_DATA_HOME", c.xdgDataHome);
        setVariable("HOME", c.home);
        EXPECT_EQ(game::settingsFilePath(), fs::path(c.expected));
    }
}

TEST_F(SettingsStoreTest, EditionSectionNames) {
    EXPECT_EQ(game::editionSectionName(GameEdition::Steam), "Steam");
    EXPECT_EQ(game::editionSectionName(GameEdition::Quilla), "QUILLA");
    // Casts to values outside the enum, 7 and -1, also map to "QUILLA".
    EXPECT_EQ(game::editionSectionName(static_cast<GameEdition>(7)), "QUILLA");
    EXPECT_EQ(game::editionSectionName(static_cast<GameEdition>(-1)), "QUILLA");
}

TEST_F(SettingsStoreTest, FirstSaveCreatesAUtf16FileThatLoadsBack) {
    // The fixture's environment must resolve to settings(), so the file tested is the one the
    // program would use.
    ASSERT_EQ(game::settingsFilePath(), settings());
    const fs::path folder = makeGameFolder(base_ / "Games" / "VESK2");
    ASSERT_TRUE(game::saveGamePath(settings(), GameEdition::Steam, folder));
    // The file holds the mark, then "[Steam]" and "Path=" with the folder, all in UTF-16LE with
    // CRLF line breaks.
    EXPECT_EQ(readFile(settings()), kMark + utf16le(u"[Steam]\r\nPath=") +
                                        utf16le(std::u16string(folder.u16string())) +
                                        utf16le(u"\r\n"));
    EXPECT_EQ(game::loadGamePath(settings(), GameEdition::Steam), folder);
    // An edition never saved loads as an empty path, not as an error.
    EXPECT_EQ(game::loadGamePath(settings(), GameEdition::Quilla), fs::path());
}

TEST_F(SettingsStoreTest, ChineseFolderNameSurvives) {
    const fs::path folder = makeGameFolder(base_ / u8"游戏" / u8"苍澜之冠2");
    ASSERT_TRUE(game::saveGamePath(settings(), GameEdition::Quilla, folder));
    EXPECT_NE(readFile(settings()).find(utf16le(u"苍澜之冠2")), std::string::npos);
    EXPECT_EQ(game::loadGamePath(settings(), GameEdition::Quilla), folder);
}

// Linux lets a folder name hold any bytes; such a name goes into the UTF-16 file escaped
// and comes back byte for byte.
TEST_F(SettingsStoreTest, FolderNameThatIsNotUtf8Survives) {
    // A folder name holding E9, FF FE, the whole sequence E6 B8 B8, and a cut C3. In the file each
    // stray byte becomes U+DC00 plus the byte, and the valid sequence is written as its character.
    const fs::path folder = makeGameFolder(base_ / "Spiele\xE9" /
                                           std::string("\xFF\xFE"
                                                       "\xE6\xB8\xB8"
                                                       "\xC3"));
    ASSERT_TRUE(game::saveGamePath(settings(), GameEdition::Steam, folder));
    EXPECT_NE(readFile(settings()).find(utf16le(u"Spiele\xDCE9/\xDCFF\xDCFE游\xDCC3")),
              std::string::npos);
    EXPECT_EQ(game::loadGamePath(settings(), GameEdition::Steam), folder);
}

TEST_F(SettingsStoreTest, SavingOneEditionLeavesTheOtherByteForByte) {
    const fs::path steam = makeGameFolder(base_ / "steam");
    const fs::path quilla = makeGameFolder(base_ / "quilla");
    ASSERT_TRUE(game::saveGamePath(settings(), GameEdition::Steam, steam));
    const std::string afterSteam = readFile(settings());
    ASSERT_TRUE(game::saveGamePath(settings(), GameEdition::Quilla, quilla));
    const std::string afterQuilla = readFile(settings());
    // The Quilla section is appended, so the file after the Steam save must be an exact prefix of
    // the file after the Quilla save.
    EXPECT_EQ(afterQuilla.substr(0, afterSteam.size()), afterSteam);

    // Saving Quilla again rewrites only its own line.
    const fs::path other = makeGameFolder(base_ / "quilla2");
    // A different folder for the same edition replaces only the Quilla line, still after the Steam
    // bytes.
    ASSERT_TRUE(game::saveGamePath(settings(), GameEdition::Quilla, other));
    EXPECT_EQ(readFile(settings()).substr(0, afterSteam.size()), afterSteam);
    EXPECT_EQ(game::loadGamePath(settings(), GameEdition::Steam), steam);
    EXPECT_EQ(game::loadGamePath(settings(), GameEdition::Quilla), other);
}

// The player's "do not track" lives in a section of its own, which the tool reads and
// never rewrites: a save of a game folder keeps every byte of it, and the file UTF-16LE.
TEST_F(SettingsStoreTest, DoNotTrackIsReadAndSurvivesSaves) {
    // "1", "TRUE" and a quoted "yes" under the section and key, whatever their case, read as
    // refused. "0", an empty value, the key under another section, or no section at all read as
    // not refused.
    const struct {
        const char16_t* privacy;  // the section as the player wrote it
        bool refused;
    } cases[] = {
        {u"[Privacy]\r\nDoNotTrack=1\r\n", true},
        {u"[privacy]\r\n  donottrack = TRUE \r\n", true},
        {u"[Privacy]\r\n; 隐私: 不发送任何数据\r\nDoNotTrack=\"yes\"\r\n", true},
        {u"[Privacy]\r\nDoNotTrack=0\r\n", false},
        {u"[Privacy]\r\nDoNotTrack=\r\n", false},
        {u"[Steam]\r\nDoNotTrack=1\r\n", false},  // in another section it means nothing
        {u"", false},
    };
    const fs::path steam = makeGameFolder(base_ / "游戏 目录" / "\U0001F3AE");
    for (const auto& c : cases) {
        // The case's UTF-16 text is shown as UTF-8 in failure messages.
        SCOPED_TRACE(std::string(readableUtf8(c.privacy)));
        const std::string before = kMark + utf16le(c.privacy);
        fs::create_directories(settings().parent_path());
        writeFile(settings(), before);
        EXPECT_EQ(game::loadDoNotTrack(settings()), c.refused);

        ASSERT_TRUE(game::saveGamePath(settings(), GameEdition::Steam, steam));
        const std::string after = readFile(settings());
        // The old file being an exact prefix shows the section was kept byte for byte and the file
        // is still UTF-16LE, since the mark still leads.
        EXPECT_EQ(after.substr(0, before.size()), before);
        EXPECT_EQ(game::loadDoNotTrack(settings()), c.refused);
        EXPECT_EQ(game::loadGamePath(settings(), GameEdition::Steam), steam);
    }
    // An empty path, a relative path and a file that does not exist all read as not refused.
    EXPECT_FALSE(game::loadDoNotTrack({}));
    EXPECT_FALSE(game::loadDoNotTrack("relative/user.ini"));
    EXPECT_FALSE(game::loadDoNotTrack(base_ / "missing" / "user.ini"));
}

TEST_F(SettingsStoreTest, EightBitFileStaysEightBit) {
    const fs::path folder = makeGameFolder(base_ / "g");
    writeFile(settings(), "[Steam]\nPath=" + folder.string() + "\n");
    EXPECT_EQ(game::loadGamePath(settings(), GameEdition::Steam), folder);
    ASSERT_TRUE(game::saveGamePath(settings(), GameEdition::Quilla, folder));
    // The file had no mark, so the new section is written as 8-bit text with the file's own LF
    // line breaks.
    EXPECT_EQ(readFile(settings()),
              "[Steam]\nPath=" + folder.string() + "\n[QUILLA]\nPath=" + folder.string() + "\n");
}

TEST_F(SettingsStoreTest, RelativeOrMissingFoldersAreRefused) {
    const fs::path folder = makeGameFolder(base_ / "g");
    // A relative folder, an empty path and a missing folder are refused before any file is
    // created.
    for (const fs::path& refused : {fs::path("relative/VESK2"), fs::path(), base_ / "missing"}) {
        EXPECT_FALSE(game::saveGamePath(settings(), GameEdition::Steam, refused)) << refused;
        EXPECT_FALSE(fs::exists(settings())) << "nothing is created for " << refused;
    }
    ASSERT_TRUE(game::saveGamePath(settings(), GameEdition::Steam, folder));
    const std::string before = readFile(settings());
    // After a good save, a refused one leaves the file exactly as it was.
    EXPECT_FALSE(game::saveGamePath(settings(), GameEdition::Steam, base_ / "missing"));
    EXPECT_EQ(readFile(settings()), before);
}

TEST_F(SettingsStoreTest, UnusableSettingsPathsLoadNothingAndSaveNothing) {
    const fs::path folder = makeGameFolder(base_ / "g");
    // An empty or relative settings path neither saves nor loads.
    for (const fs::path& path : {fs::path(), fs::path("VESK2/user.ini")}) {
        EXPECT_FALSE(game::saveGamePath(path, GameEdition::Steam, folder));
        EXPECT_EQ(game::loadGamePath(path, GameEdition::Steam), fs::path());
    }
    // The settings folder cannot be made: a file stands where it should go.
    writeFile(base_ / "blocked", "x");
    // A regular file named "blocked" stands where a folder is needed, so the settings folder
    // cannot be created and the save fails.
    EXPECT_FALSE(
        game::saveGamePath(base_ / "blocked" / "VESK2" / "user.ini", GameEdition::Steam, folder));
}

TEST_F(SettingsStoreTest, StoredPathsAreCheckedAndNormalisedOnLoad) {
    const fs::path folder = makeGameFolder(base_ / "g");
    fs::create_directories(folder / "sub");
    const std::string root = base_.string();
    struct Case {
        std::string stored;
        fs::path expected;
    };
    // Doubled slashes and "." collapse, and "sub/.." resolves back to g, both ending with a
    // trailing separator. A folder that is gone, a relative path or an empty value loads as an
    // empty path. The quotes around the stored value are removed by the profile reader.
    const Case cases[] = {
        {root + "//g/./", folder / ""},  {root + "/g/sub/..", folder / ""},
        {root + "/deleted", fs::path()}, {"g", fs::path()},
        {"\"" + root + "/g\"", folder},  {"", fs::path()},
    };
    for (const auto& c : cases) {
        writeFile(settings(), "[Steam]\nPath=" + c.stored + "\n");
        EXPECT_EQ(game::loadGamePath(settings(), GameEdition::Steam), c.expected) << c.stored;
    }
    // Saving stores the normal form.
    ASSERT_TRUE(game::saveGamePath(settings(), GameEdition::Quilla, fs::path(root + "//g/./")));
    // The normal form ends in "/", and the line break is LF because the file left by the loop
    // above is 8-bit.
    EXPECT_NE(readFile(settings()).find("Path=" + root + "/g/\n"), std::string::npos);
}

}  // namespace
}  // namespace gametest
