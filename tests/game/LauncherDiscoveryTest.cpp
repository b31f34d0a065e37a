/*
 * Tests how the launcher edition's game folder is found in a Wine prefix: reading string values
 * from the prefix's text hives, choosing the 32-bit view, mapping Windows paths to host folders
 * through the dosdevices links, and the order in which the machine key and then the user key are
 * tried. Each test writes system.reg or user.reg into home_/.wine, which the fixture's WINEPREFIX
 * points at, and then calls the readers directly. The describe tests check the lines that say
 * where discovery looked and why each place failed. FixtureHome gives each test a fresh home and
 * restores the environment afterwards, so setVariable calls here end with the test.
 */
#include <algorithm>

#include "FixtureHome.h"
#include "game/GameDiscovery.h"
#include "game/RegistryReader.h"
#include "game/SteamDiscovery.h"
#include "game/WinePrefix.h"
#include "support/Utf8Cases.h"

namespace gametest {
namespace {

using game::RegistryRoot;

// The key as a 32-bit program names it; read() asks for kKeyWow64_32Key, so in a 64-bit prefix's
// machine hive the Wow6432Node copy is the one read.
constexpr const char* kKey = "SOFTWARE\\dremix\\V2_WW_L_GA_QUILLA";

class LauncherDiscoveryTest : public FixtureHome {
protected:
    fs::path prefix() const { return home_ / ".wine"; }

    // Writes a whole hive with the version 2 header and an "#arch=" line.
    // StringValuesInAllTheirForms shows a version 1 header yields nothing, and
    // ThirtyTwoBitViewPerPrefixAndHive shows the arch decides whether the machine hive has a
    // separate 32-bit view.
    void writeRegistry(const char* file, const std::string& body, const char* arch = "win64") {
        writeFile(prefix() / file, std::string("WINE REGISTRY Version 2\n;; All keys relative to "
                                               "\\\\Machine\n\n#arch=") +
                                       arch + "\n\n" + body);
    }

    // A prefix with c: -> ../drive_c as Wine makes it.
    fs::path makeDriveC() {
        fs::create_directories(prefix() / "drive_c");
        fs::create_directories(prefix() / "dosdevices");
        // The relative target is resolved from the dosdevices folder. drive_c is returned
        // canonical because the mapped paths are compared against the resolved folder.
        fs::create_symlink("../drive_c", prefix() / "dosdevices" / "c:");
        return fs::canonical(prefix() / "drive_c");
    }

    // An empty value name reads the key's default value, which the hive writes as "@=".
    std::string read(RegistryRoot root, const char* value = "BaseDir",
                     std::uint32_t access = game::kKeyWow64_32Key) {
        return game::readRegistryString(root, kKey, value, access);
    }
};

// WINEPREFIX set by the fixture is used as given. Unset, it falls back to HOME/.wine. A relative
// value gives an empty path rather than one resolved against the working folder, and so does
// having neither variable.
TEST_F(LauncherDiscoveryTest, WinePrefixFromTheEnvironment) {
    EXPECT_EQ(game::winePrefix(), prefix());
    setVariable("WINEPREFIX", std::nullopt);
    EXPECT_EQ(game::winePrefix(), home_ / ".wine");
    setVariable("WINEPREFIX", "relative/prefix");
    EXPECT_EQ(game::winePrefix(), fs::path());
    setVariable("WINEPREFIX", std::nullopt);
    setVariable("HOME", std::nullopt);
    EXPECT_EQ(game::winePrefix(), fs::path());
}

TEST_F(LauncherDiscoveryTest, StringValuesInAllTheirForms) {
    struct Case {
        const char* name;
        std::string body;
        std::string expected;
    };
    // The key line keeps Wine's doubled backslashes and a number after the bracket, and a "#time"
    // line follows; the reader must pass over both.
    const std::string key =
        "[Software\\\\Wow6432Node\\\\dremix\\\\V2_WW_L_GA_QUILLA] 1557930287\n"
        "#time=1d5a0b0c0d0e0f0\n";
    // Text comes from quoted strings with C-style escapes, str(2), hex(2) and hex(1). A \x escape
    // takes at most four hex digits, so "\x4e2da" gives one character and then "a". A NUL ends the
    // value, the last line for a name wins, and names match in any letter case. Numbers,
    // multi-strings, binary values and broken text all give "".
    const Case cases[] = {
        {"plain with escapes",
         key + "\"BaseDir\"=\"C:\\\\Games\\\\\\x82cd\\x6f9c \\\"q\\\" \\101\\t!\"\n",
         "C:\\Games\\苍澜 \"q\" A\t!"},
        {"four hex digits at most", key + "\"BaseDir\"=\"\\x4e2da\"\n", "中a"},
        {"raw UTF-8", key + "\"BaseDir\"=\"C:\\\\游戏\"\n", "C:\\游戏"},
        {"expandable string", key + "\"BaseDir\"=str(2):\"%ProgramFiles%\\\\V\"\n",
         "%ProgramFiles%\\V"},
        {"expandable string as UTF-16 hex, wrapped",
         key + "\"BaseDir\"=hex(2):43,00,3a,00,5c,00,\\\n  47,00,2d,6f,00,00,58,00\n",
         "C:\\G\u6f2d"},
        {"string as UTF-16 hex", key + "\"BaseDir\"=hex(1):41,00,42,00\n", "AB"},
        {"names in other letter case",
         "[software\\\\WOW6432NODE\\\\DREMIX\\\\v2_ww_l_ga_quilla] 1\n\"basedir\"=\"X\"\n", "X"},
        {"ends at NUL", key + "\"BaseDir\"=\"a\\0b\"\n", "a"},
        {"later line wins", key + "\"BaseDir\"=\"1\"\n\"BaseDir\"=\"2\"\n", "2"},
        {"CRLF lines",
         "[Software\\\\Wow6432Node\\\\dremix\\\\V2_WW_L_GA_QUILLA] "
         "1\r\n\"BaseDir\"=\"C:\\\\G\"\r\n",
         "C:\\G"},
        {"key name spelled with escapes",
         "[Software\\\\Wow6432Node\\\\dremix\\\\V2\\x5fWW_L_GA_QUILLA] 1\n\"BaseDir\"=\"E\"\n",
         "E"},
        {"key name that goes on",
         "[Software\\\\Wow6432Node\\\\dremix\\\\V2_WW_L_GA_QUILLA2] 1\n\"BaseDir\"=\"x\"\n", ""},
        {"key line without its bracket",
         "[Software\\\\Wow6432Node\\\\dremix\\\\V2_WW_L_GA_QUILLA 1\n\"BaseDir\"=\"x\"\n", ""},
        {"other value of the key", key + "\"Other\"=\"x\"\n", ""},
        {"value of another key", "[Software\\\\Wow6432Node\\\\dremix] 1\n\"BaseDir\"=\"x\"\n", ""},
        {"number", key + "\"BaseDir\"=dword:0000001e\n", ""},
        {"multi-string", key + "\"BaseDir\"=str(7):\"a\\0b\\0\"\n", ""},
        {"binary", key + "\"BaseDir\"=hex:41,00\n", ""},
        {"lone surrogate", key + "\"BaseDir\"=\"\\xd800\"\n", ""},
        {"invalid UTF-8", key + "\"BaseDir\"=\"\xC3\x28\"\n", ""},
        {"unterminated", key + "\"BaseDir\"=\"C:\\\\G\n", ""},
        {"hex wrapped past the end", key + "\"BaseDir\"=hex(2):43,00,\\\n", ""},
    };
    // Each case rewrites system.reg whole. In the wrapped hex case the units 0043, 003a, 005c,
    // 0047 and 6f2d give the expected text, and the 0000 unit ends it, so the trailing 58,00 is
    // dropped.
    for (const auto& c : cases) {
        writeRegistry("system.reg", c.body);
        EXPECT_EQ(read(RegistryRoot::LocalMachine), c.expected) << c.name;
    }
    writeRegistry("system.reg", key + "@=\"default\"\n");
    EXPECT_EQ(read(RegistryRoot::LocalMachine, ""), "default");
    // Written without writeRegistry so that the header can say version 1.
    writeFile(prefix() / "system.reg", "WINE REGISTRY Version 1\n" + key + "\"BaseDir\"=\"x\"\n");
    EXPECT_EQ(read(RegistryRoot::LocalMachine), "") << "wrong header";
}

// Raw bytes of a string value are UTF-8 to Wine: the shared table's valid text is read up
// to its first NUL, anything else refuses the value.
TEST_F(LauncherDiscoveryTest, RawValueBytesFollowTheSharedUtf8Cases) {
    const std::string key = "[Software\\\\Wow6432Node\\\\dremix\\\\V2_WW_L_GA_QUILLA] 1\n";
    // Valid bytes are expected back cut at their first NUL, or whole when there is none, since
    // find then returns npos and substr takes everything. Invalid bytes expect "".
    for (const auto& c : testsupport::kUtf8Cases) {
        SCOPED_TRACE(c.name);
        writeRegistry("system.reg", key + "\"BaseDir\"=\"" + std::string(c.bytes) + "\"\n");
        const std::string expected =
            c.valid ? std::string(c.bytes.substr(0, c.bytes.find('\0'))) : std::string();
        EXPECT_EQ(read(RegistryRoot::LocalMachine), expected);
    }
}

// In a win64 machine hive, the 32-bit view reads only the Wow6432Node key ("twin"), and access 0
// reads the plain one. In win32, or with no arch line, there is one view, so the plain key is
// read.
TEST_F(LauncherDiscoveryTest, ThirtyTwoBitViewPerPrefixAndHive) {
    const std::string both =
        "[Software\\\\dremix\\\\V2_WW_L_GA_QUILLA] 1\n\"BaseDir\"=\"plain\"\n\n"
        "[Software\\\\Wow6432Node\\\\dremix\\\\V2_WW_L_GA_QUILLA] 1\n\"BaseDir\"=\"twin\"\n";
    const std::string plainOnly =
        "[Software\\\\dremix\\\\V2_WW_L_GA_QUILLA] 1\n\"BaseDir\"=\"plain\"\n";

    writeRegistry("system.reg", both, "win64");
    EXPECT_EQ(read(RegistryRoot::LocalMachine), "twin");
    EXPECT_EQ(read(RegistryRoot::LocalMachine, "BaseDir", 0), "plain");
    writeRegistry("system.reg", plainOnly, "win64");
    EXPECT_EQ(read(RegistryRoot::LocalMachine), "") << "win64: the plain key is the 64-bit one";
    writeRegistry("system.reg", both, "win32");
    EXPECT_EQ(read(RegistryRoot::LocalMachine), "plain");
    writeFile(prefix() / "system.reg", "WINE REGISTRY Version 2\n" + plainOnly);
    EXPECT_EQ(read(RegistryRoot::LocalMachine), "plain") << "no arch line: 32-bit prefix";

    // The user hive has one view: a Wow6432Node key there, even an empty one, is not read
    // in place of the plain key.
    const std::string emptyTwin =
        plainOnly + "\n[Software\\\\Wow6432Node\\\\dremix\\\\V2_WW_L_GA_QUILLA] 1\n";
    // Nine arch and body pairs all expect "plain": the user hive is never redirected to
    // Wow6432Node.
    for (const char* arch : {"win64", "win32"}) {
        for (const std::string* body : {&plainOnly, &both, &emptyTwin}) {
            writeRegistry("user.reg", *body, arch);
            EXPECT_EQ(read(RegistryRoot::CurrentUser), "plain") << arch << "\n" << *body;
        }
    }
}

// z: links to "/" so that a Z: path names any host path; its expected result is base_
// canonicalised.
TEST_F(LauncherDiscoveryTest, WindowsPathsMapThroughDosDevices) {
    const fs::path driveC = makeDriveC();
    const fs::path game = makeGameFolder(driveC / "Games" / "VESK2");
    fs::create_symlink("/", prefix() / "dosdevices" / "z:");
    const fs::path p = prefix();
    struct Case {
        std::string windows;
        fs::path expected;
    };
    // Drive letters and path components match in any case, "/" works as "\\", "." and ".." are
    // resolved, "\\\\?\\" is accepted, and a trailing separator survives as game / "". A missing
    // folder, unmapped drive, drive-relative, rooted, UNC or relative path, or an embedded NUL
    // gives an empty path.
    const Case cases[] = {
        {"C:\\Games\\VESK2", game},
        {"c:\\gAMES\\vesk2", game},
        {"C:/Games/VESK2/", game / ""},
        {"C:\\Games\\.\\x\\..\\VESK2", game},
        {"\\\\?\\C:\\Games\\VESK2", game},
        {"Z:" + base_.string(), fs::canonical(base_)},
        {"C:\\Games\\Missing", fs::path()},
        {"D:\\Games\\VESK2", fs::path()},
        {"C:Games\\VESK2", fs::path()},
        {"\\Games\\VESK2", fs::path()},
        {"\\\\server\\share\\VESK2", fs::path()},
        {"Games\\VESK2", fs::path()},
        {std::string("C:\\Games\0\\VESK2", 16), fs::path()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(game::hostPathForWindowsPath(p, c.windows), c.expected) << c.windows;
    }
}

// user.reg always names User/VESK2, so each case shows whether the machine value was taken or
// passed over for it. Empty/VESK2 has no VESK2.exe, and machineGame gets an inner Vesk2 folder for
// the walk-up case.
TEST_F(LauncherDiscoveryTest, MachineKeyFirstThenUserKey) {
    const fs::path driveC = makeDriveC();
    const fs::path machineGame = makeGameFolder(driveC / "Machine" / "VESK2");
    const fs::path userGame = makeGameFolder(driveC / "User" / "VESK2");
    fs::create_directories(driveC / "Empty" / "VESK2");
    fs::create_directories(machineGame / "Vesk2" / "Binaries");
    const auto entry = [](const std::string& windowsPath) {
        return "[Software\\\\Wow6432Node\\\\dremix\\\\V2_WW_L_GA_QUILLA] 1\n\"BaseDir\"=\"" +
               windowsPath + "\"\n";
    };
    const auto userEntry = [](const std::string& windowsPath) {
        return "[Software\\\\dremix\\\\V2_WW_L_GA_QUILLA] 1\n\"BaseDir\"=\"" + windowsPath + "\"\n";
    };
    writeRegistry("user.reg", userEntry("C:\\\\User\\\\VESK2"));
    struct Case {
        const char* name;
        std::string machineValue;
        fs::path expected;
    };
    // Backslashes are doubled here because the value sits inside the hive's quoted string.
    const Case cases[] = {
        {"machine key wins", "C:\\\\Machine\\\\VESK2", machineGame},
        {"deleted folder passed over", "C:\\\\Deleted\\\\VESK2", userGame},
        {"empty folder passed over", "C:\\\\Empty\\\\VESK2", userGame},
        {"relative value passed over", "Machine\\\\VESK2", userGame},
        {"unmapped drive passed over", "Q:\\\\VESK2", userGame},
        {"forward slashes and trailing separator", "C:/Machine//VESK2/", machineGame / ""},
        // The window's rule: a folder inside the game folder, or one holding only it.
        {"inner Vesk2 folder", "C:\\\\Machine\\\\VESK2\\\\Vesk2", machineGame},
        {"folder holding the game folder", "C:\\\\Machine", machineGame},
    };
    for (const auto& c : cases) {
        writeRegistry("system.reg", entry(c.machineValue));
        EXPECT_EQ(game::findLauncherGameDirectory(), c.expected) << c.name;
    }
    // With system.reg gone, the user key alone answers; with both hives gone, nothing is found.
    fs::remove(prefix() / "system.reg");
    EXPECT_EQ(game::findLauncherGameDirectory(), userGame) << "no system.reg";
    fs::remove(prefix() / "user.reg");
    EXPECT_EQ(game::findLauncherGameDirectory(), fs::path());
}

// When nothing matches, the description says where discovery looked and why each place
// failed, in the order the search takes.
TEST_F(LauncherDiscoveryTest, DescriptionSaysWhereItLookedAndWhy) {
    const auto contains = [](const std::string& line, const std::string& part) {
        return line.find(part) != std::string::npos;
    };
    // system.reg is never written here, so the machine key's line reports no value.
    const fs::path driveC = makeDriveC();
    fs::create_directories(driveC / "Empty");
    writeRegistry("user.reg",
                  "[Software\\\\dremix\\\\V2_WW_L_GA_QUILLA] 1\n\"BaseDir\"=\"C:\\\\Empty\"\n");
    // The prefix's own lines follow its heading; the game managers' places come after it.
    auto lines = game::describeGameDiscovery(game::GameEdition::Quilla);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_TRUE(contains(lines[0], "WINEPREFIX prefix " + prefix().string())) << lines[0];
    EXPECT_TRUE(contains(lines[1], "HKEY_LOCAL_MACHINE") && contains(lines[1], "no value"))
        << lines[1];
    EXPECT_TRUE(contains(lines[2], "HKEY_CURRENT_USER") &&
                contains(lines[2], (driveC / "Empty").string() + ": holds no VESK2.exe"))
        << lines[2];
    EXPECT_TRUE(contains(lines[3], "Lutris")) << lines[3];
    EXPECT_TRUE(contains(lines.back(), "Steam Proton")) << lines.back();

    writeRegistry("user.reg",
                  "[Software\\\\dremix\\\\V2_WW_L_GA_QUILLA] 1\n\"BaseDir\"=\"Q:\\\\VESK2\"\n");
    // For this prefix alone, two lines come back; the second says the Q: value maps to no folder.
    lines = game::describeLauncherDiscovery(prefix());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(contains(lines[1], "maps to no folder")) << lines[1];
    setVariable("WINEPREFIX", "relative");
    EXPECT_TRUE(contains(game::describeGameDiscovery(game::GameEdition::Quilla).at(0),
                         "WINEPREFIX is not an absolute path"));

    // Steam: no Linux root (then every prefix is searched for a Windows Steam), then a root
    // whose game folder is empty, with the prefixes still listed after it.
    const auto lineWith = [&](const std::vector<std::string>& all, const std::string& part) {
        return std::find_if(all.begin(), all.end(),
                            [&](const std::string& line) { return contains(line, part); });
    };
    // With no Linux Steam root yet, each prefix is searched for a Windows Steam, and the line
    // saying none was found names the prefix.
    lines = game::describeGameDiscovery(game::GameEdition::Steam);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(contains(lines[0], "no Linux Steam root")) << lines[0];
    EXPECT_NE(lineWith(lines, "no Windows Steam"), lines.end());
    EXPECT_TRUE(contains(*lineWith(lines, "no Windows Steam"), prefix().string()));
    const fs::path steamRoot = home_ / ".local" / "share" / "Steam";
    // A root whose game folder exists but is empty must produce three lines in a row: no library
    // list, the list cannot be read, and the folder holds no VESK2.exe.
    fs::create_directories(steamRoot / "steamapps" / "common" / "VESK2");
    lines = game::describeGameDiscovery(game::GameEdition::Steam);
    const auto root = lineWith(lines, "Steam root " + steamRoot.string());
    ASSERT_GE(lines.end() - root, 3);
    EXPECT_TRUE(contains(root[0], "no library list")) << root[0];
    EXPECT_TRUE(contains(root[1], "cannot be read")) << root[1];
    EXPECT_TRUE(contains(root[2], "VESK2: holds no VESK2.exe")) << root[2];
    EXPECT_LT(lineWith(lines, "no Windows Steam"), root)
        << "a root without a list is searched last";
}

// Steam goes to the Steam search. Quilla and any other value, including out-of-range 2 and -5, go
// to the launcher search.
TEST_F(LauncherDiscoveryTest, EditionDispatch) {
    const fs::path driveC = makeDriveC();
    const fs::path launcherGame = makeGameFolder(driveC / "VESK2");
    writeRegistry("system.reg",
                  "[Software\\\\Wow6432Node\\\\dremix\\\\V2_WW_L_GA_QUILLA] 1\n"
                  "\"BaseDir\"=\"C:\\\\VESK2\"\n");
    const fs::path steamRoot = home_ / ".local" / "share" / "Steam";
    const fs::path steamGame = makeGameFolder(steamRoot / "steamapps" / "common" / "VESK2");

    EXPECT_EQ(game::findGameDirectory(game::GameEdition::Steam), steamGame);
    EXPECT_EQ(game::findGameDirectory(game::GameEdition::Quilla), launcherGame);
    EXPECT_EQ(game::findGameDirectory(static_cast<game::GameEdition>(2)), launcherGame);
    EXPECT_EQ(game::findGameDirectory(static_cast<game::GameEdition>(-5)), launcherGame);
}

}  // namespace
}  // namespace gametest
