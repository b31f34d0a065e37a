// Discovery on Windows against the real registry (the test prefix's, under Wine): the
// string reader, the order and views of Steam's and the launcher's values, and Steam's
// library list with Windows paths.

#include <windows.h>

#include <optional>

#include "FixtureHome.h"
#include "ScratchRegistry.h"
#include "game/GameDiscovery.h"
#include "game/SteamDiscovery.h"
#include "game/WindowsRegistry.h"

namespace gametest {
namespace {

using game::GameEdition;
using game::RegistryRoot;
using game::SteamRootLocation;

// The machine key below differs only in letter case, which registry key names ignore.
constexpr const wchar_t* kSteamUserKey = L"Software\\Valve\\Steam";
constexpr const wchar_t* kSteamMachineKey = L"SOFTWARE\\Valve\\Steam";
constexpr const wchar_t* kLauncherKey = L"SOFTWARE\\dremix\\V2_WW_L_GA_QUILLA";

// Every value discovery reads, and the 64-bit twins of the machine values, cleared for
// each test and put back after it.
class WindowsDiscoveryTest : public FixtureHome {
protected:
    static fs::path gameIn(const fs::path& library) {
        return library / "steamapps" / "common" / "VESK2";
    }
    // A Steam root whose own library holds an acceptable game folder.
    static fs::path makeSteamWithGame(const fs::path& root) {
        // makeGameFolder fills gameIn(root); the root itself is returned for use as a registry
        // value.
        makeGameFolder(gameIn(root));
        return root;
    }
    // Turns every backslash into a forward slash, giving a path written the way Steam writes its
    // value.
    static std::wstring forwardSlashes(const fs::path& path) {
        std::wstring text = path.wstring();
        for (auto& c : text) {
            c = c == L'\\' ? L'/' : c;
        }
        return text;
    }
    // nullopt leaves the value absent, while an empty string stores a present but empty value; the
    // cases below tell these two apart.
    static void setOrRemove(ScopedRegistryValue& value, const std::optional<std::wstring>& text) {
        if (text) {
            value.setString(*text);
        } else {
            value.remove();
        }
    }

    // Each member clears its value on construction and restores it on destruction, so a test sees
    // only what it sets. The 64-bit twins let a test put a value where discovery must not look.
    ScopedRegistryValue userSteam_{HKEY_CURRENT_USER, kSteamUserKey, L"SteamPath", 0};
    ScopedRegistryValue machineSteam32_{HKEY_LOCAL_MACHINE, kSteamMachineKey, L"InstallPath",
                                        KEY_WOW64_32KEY};
    ScopedRegistryValue machineSteam64_{HKEY_LOCAL_MACHINE, kSteamMachineKey, L"InstallPath",
                                        KEY_WOW64_64KEY};
    ScopedRegistryValue machineLauncher32_{HKEY_LOCAL_MACHINE, kLauncherKey, L"BaseDir",
                                           KEY_WOW64_32KEY};
    ScopedRegistryValue machineLauncher64_{HKEY_LOCAL_MACHINE, kLauncherKey, L"BaseDir",
                                           KEY_WOW64_64KEY};
    // The user's software key has a single view, so the 32-bit flag here changes nothing.
    ScopedRegistryValue userLauncher_{HKEY_CURRENT_USER, kLauncherKey, L"BaseDir", KEY_WOW64_32KEY};
};

std::wstring expanded(const wchar_t* text) {
    wchar_t buffer[1024];
    // ExpandEnvironmentStringsW returns the size needed, terminator included; a result above 1024
    // means the buffer was too small, and that case, like failure (0), gives an empty string.
    const DWORD length = ::ExpandEnvironmentStringsW(text, buffer, 1024);
    return length > 0 && length <= 1024 ? std::wstring(buffer) : std::wstring();
}

TEST_F(WindowsDiscoveryTest, ReadsStringValuesOnly) {
    struct Case {
        const char* name;
        DWORD type;
        std::wstring stored;  // its units are stored as they are, no terminator added
        std::wstring expected;
    };
    // 40000 units, far beyond any path length; the reader must still return all of it.
    const std::wstring longText(40000, L'x');
    const Case cases[] = {
        {"string with terminator", REG_SZ, std::wstring(L"C:\\Steam\0", 9), L"C:\\Steam"},
        {"string stored without terminator", REG_SZ, L"C:\\Steam", L"C:\\Steam"},
        {"text ends at the first NUL", REG_SZ, std::wstring(L"C:\\a\0junk\0", 10), L"C:\\a"},
        {"empty string", REG_SZ, std::wstring(L"\0", 1), L""},
        {"expandable string comes back expanded", REG_EXPAND_SZ,
         std::wstring(L"%SystemRoot%\\Steam\0", 19), expanded(L"%SystemRoot%\\Steam")},
        {"several strings", REG_MULTI_SZ, std::wstring(L"C:\\a\0C:\\b\0\0", 11), L""},
        {"binary data that would read as text", REG_BINARY, L"C:\\Steam", L""},
        {"longer than any path", REG_SZ, longText, longText},
    };
    for (const auto& c : cases) {
        // Sizes are in bytes: the 9-unit "C:\Steam" with its NUL is stored as 18 bytes, with
        // nothing appended.
        userSteam_.setRaw(c.type, c.stored.data(),
                          static_cast<DWORD>(c.stored.size() * sizeof(wchar_t)));
        EXPECT_EQ(
            game::readRegistryString(RegistryRoot::CurrentUser, kSteamUserKey, L"SteamPath", 0),
            c.expected)
            << c.name;
    }
    // If %SystemRoot% were left unexpanded, the expandable case above would compare unexpanded
    // text with itself and prove nothing.
    ASSERT_EQ(expanded(L"%SystemRoot%").find(L'%'), std::wstring::npos);

    const DWORD number = 42;
    // A DWORD is not a string type, so the reader returns empty.
    userSteam_.setRaw(REG_DWORD, &number, sizeof number);
    EXPECT_EQ(game::readRegistryString(RegistryRoot::CurrentUser, kSteamUserKey, L"SteamPath", 0),
              L"");
    const char oneByte = 'C';
    // One byte is not a whole wide unit, and this is expected to read as empty, not as a partial
    // character.
    userSteam_.setRaw(REG_SZ, &oneByte, 1);
    EXPECT_EQ(game::readRegistryString(RegistryRoot::CurrentUser, kSteamUserKey, L"SteamPath", 0),
              L"");
    // An absent value and an absent key both give an empty string, not an error.
    userSteam_.remove();
    EXPECT_EQ(game::readRegistryString(RegistryRoot::CurrentUser, kSteamUserKey, L"SteamPath", 0),
              L"");
    EXPECT_EQ(game::readRegistryString(RegistryRoot::CurrentUser, L"Software\\Vesk2NoSuchKey",
                                       L"SteamPath", 0),
              L"");
}

TEST_F(WindowsDiscoveryTest, ThirtyTwoBitViewOfTheMachineKeyOnly) {
    const auto machine = [](std::uint32_t access) {
        return game::readRegistryString(RegistryRoot::LocalMachine, kLauncherKey, L"BaseDir",
                                        access);
    };
    // Only the 64-bit view is set, so a 32-bit read finds nothing; the two views are separate
    // stores.
    machineLauncher64_.setString(L"C:\\Sixty-four");
    EXPECT_EQ(machine(game::kKeyWow64_32Key), L"");
    EXPECT_EQ(machine(KEY_WOW64_64KEY), L"C:\\Sixty-four");
    machineLauncher32_.setString(L"C:\\Thirty-two");
    EXPECT_EQ(machine(game::kKeyWow64_32Key), L"C:\\Thirty-two");

    // The user's software key has one view: the flag changes nothing there.
    userLauncher_.setString(L"C:\\User");
    for (const std::uint32_t access : {std::uint32_t{0}, game::kKeyWow64_32Key}) {
        EXPECT_EQ(
            game::readRegistryString(RegistryRoot::CurrentUser, kLauncherKey, L"BaseDir", access),
            L"C:\\User");
    }
}

TEST_F(WindowsDiscoveryTest, SteamRootFromTheUserValueThenTheMachineValue) {
    const fs::path userRoot = makeSteamWithGame(base_ / "UserSteam");
    const fs::path machineRoot = makeSteamWithGame(base_ / "MachineSteam");
    struct Case {
        const char* name;
        std::optional<std::wstring> user;
        std::optional<std::wstring> machine32;
        std::optional<std::wstring> machine64;
        fs::path game;
        SteamRootLocation location;
    };
    // A present, non-empty user value decides the search. If it names a missing folder or is
    // relative, the result is CurrentUser with an empty game path instead of falling back to the
    // machine value. Only an absent or empty user value falls back. A value only in the 64-bit
    // machine view gives None.
    const Case cases[] = {
        {"user value wins", userRoot.wstring(), machineRoot.wstring(), std::nullopt,
         gameIn(userRoot), SteamRootLocation::CurrentUser},
        {"no user value: the machine's 32-bit view", std::nullopt, machineRoot.wstring(),
         std::nullopt, gameIn(machineRoot), SteamRootLocation::LocalMachine},
        {"an empty user value counts as none", L"", machineRoot.wstring(), std::nullopt,
         gameIn(machineRoot), SteamRootLocation::LocalMachine},
        {"a user value naming no folder does not fall through", (base_ / "gone").wstring(),
         machineRoot.wstring(), std::nullopt, fs::path(), SteamRootLocation::CurrentUser},
        {"a relative user value does not fall through", L"Steam", machineRoot.wstring(),
         std::nullopt, fs::path(), SteamRootLocation::CurrentUser},
        {"the machine's 64-bit view is not read", std::nullopt, std::nullopt, machineRoot.wstring(),
         fs::path(), SteamRootLocation::None},
        {"forward slashes as Steam writes them", forwardSlashes(userRoot), std::nullopt,
         std::nullopt, gameIn(userRoot), SteamRootLocation::CurrentUser},
    };
    // All three values are set again in each case, since values written in one iteration persist
    // into the next.
    for (const auto& c : cases) {
        setOrRemove(userSteam_, c.user);
        setOrRemove(machineSteam32_, c.machine32);
        setOrRemove(machineSteam64_, c.machine64);
        EXPECT_EQ(game::findSteamRoot().location, c.location) << c.name;
        // Compared as text: the separators of the normal form count.
        EXPECT_EQ(game::findSteamGameDirectory().wstring(), c.game.wstring()) << c.name;
        // The Steam edition must give the same folder as the Steam lookup itself.
        EXPECT_EQ(game::findGameDirectory(GameEdition::Steam).wstring(), c.game.wstring())
            << c.name;
    }
}

TEST_F(WindowsDiscoveryTest, ExpandableSteamPathIsExpanded) {
    const fs::path root = makeSteamWithGame(base_ / "Steam");
    // Expansion uses this process's environment, so the variable is set here and removed
    // afterwards to keep it out of later tests.
    ASSERT_TRUE(::SetEnvironmentVariableW(L"VESK2_TEST_STEAM_PARENT", base_.c_str()));
    userSteam_.setString(L"%VESK2_TEST_STEAM_PARENT%\\Steam", REG_EXPAND_SZ);
    EXPECT_EQ(game::findSteamGameDirectory(), gameIn(root));
    ::SetEnvironmentVariableW(L"VESK2_TEST_STEAM_PARENT", nullptr);
}

TEST_F(WindowsDiscoveryTest, LibraryListWithWindowsPaths) {
    const fs::path root = base_ / "Steam";
    fs::create_directories(root / "steamapps");
    const fs::path chinese = base_ / L"游戏库";
    // The list mixes nested entries that have a "path" key with the flat form that maps a number
    // straight to a path, plus entries the reader must drop.
    writeFile(root / "steamapps" / "libraryfolders.vdf",
              "\"libraryfolders\"\r\n{\r\n\t\"0\"\r\n\t{\r\n\t\t\"path\"\t\t\"" + vdfText(root) +
                  "\"\r\n\t}\r\n\t\"1\"\r\n\t{\r\n\t\t\"path\"\t\t\"D:\\\\SteamLibrary\"\r\n"
                  "\t\t\"apps\"\r\n\t\t{\r\n\t\t\t\"228980\"\t\t\"1234\"\r\n\t\t}\r\n\t}\r\n"
                  "\t\"2\"\t\t\"\\\\\\\\server\\\\share\\\\lib\"\r\n"
                  "\t\"3\"\t\t\"F:/forward/slashes\"\r\n"
                  "\t\"path\"\t\t\"/unix/style\"\r\n"
                  "\t\"path\"\t\t\"C:Drive\\\\relative\"\r\n"
                  "\t\"path\"\t\t\"\\\\rooted\\\\without\\\\drive\"\r\n"
                  "\t\"Path\"\t\t\"E:\\\\capital\"\r\n"
                  "\t\"4\"\t\t\"G:\\\\bad\xC3\x28utf8\"\r\n"
                  "\t\"5\"\t\t\"" +
                  vdfText(chinese) + "\"\r\n}\r\n");
    // Expected: the root's own library first, then the paths of the numbered entries in file
    // order. The duplicate root is kept, and forward slashes stay as written. Keys named "path" or
    // "Path" at the top level, drive-relative and driveless paths, and entry 4 do not appear.
    EXPECT_EQ(game::steamLibraryCandidates(root),
              (std::vector<fs::path>{root, root, L"D:\\SteamLibrary", L"\\\\server\\share\\lib",
                                     L"F:/forward/slashes", chinese}));

    // The first library with an acceptable game folder wins; an empty one is passed over.
    fs::create_directories(gameIn(root));
    // gameIn(root) now exists but is empty, so it is passed over even though it comes first, and
    // the later library gameIn(chinese) wins.
    makeGameFolder(gameIn(chinese));
    EXPECT_EQ(game::findSteamGameInLibraries(root), gameIn(chinese));
    // With the user value pointing at root, full discovery goes through the library list too.
    userSteam_.setString(root.wstring());
    EXPECT_EQ(game::findSteamGameDirectory(), gameIn(chinese));

    // Without a list the root's own library is still searched.
    makeGameFolder(gameIn(root));
    // gameIn(root) is now acceptable and the list is gone, so the root's own library alone is
    // searched and wins.
    fs::remove(root / "steamapps" / "libraryfolders.vdf");
    EXPECT_EQ(game::steamLibraryCandidates(root), std::vector<fs::path>{root});
    EXPECT_EQ(game::findSteamGameDirectory(), gameIn(root));
}

TEST_F(WindowsDiscoveryTest, LauncherValueOfTheMachineThenOfTheUser) {
    const fs::path machineGame = makeGameFolder(base_ / "MachineGame");
    const fs::path userGame = makeGameFolder(base_ / L"用户游戏");
    const fs::path emptyGame = base_ / "Empty";
    fs::create_directories(emptyGame);
    struct Case {
        const char* name;
        std::optional<std::wstring> machine32;
        std::optional<std::wstring> machine64;
        std::optional<std::wstring> user;
        fs::path expected;
    };
    // Unlike Steam's user value, an unusable machine value (deleted, empty folder or relative)
    // falls through to the user's value. Forward slashes and "/./" come back with backslashes and
    // one trailing backslash.
    const Case cases[] = {
        {"the machine's value wins", machineGame.wstring(), std::nullopt, userGame.wstring(),
         machineGame},
        {"a deleted machine folder: the user's", (base_ / "Deleted").wstring(), std::nullopt,
         userGame.wstring(), userGame},
        {"an empty machine folder: the user's", emptyGame.wstring(), std::nullopt,
         userGame.wstring(), userGame},
        {"a relative machine value: the user's", L"Games\\VESK2", std::nullopt, userGame.wstring(),
         userGame},
        {"the machine's 64-bit view is not read", std::nullopt, machineGame.wstring(),
         userGame.wstring(), userGame},
        {"forward slashes and a trailing separator come back normal",
         forwardSlashes(machineGame) + L"/./", std::nullopt, std::nullopt,
         machineGame.wstring() + L"\\"},
        {"nothing acceptable", emptyGame.wstring(), std::nullopt, L"", fs::path()},
    };
    for (const auto& c : cases) {
        setOrRemove(machineLauncher32_, c.machine32);
        setOrRemove(machineLauncher64_, c.machine64);
        setOrRemove(userLauncher_, c.user);
        EXPECT_EQ(game::findLauncherGameDirectory().wstring(), c.expected.wstring()) << c.name;
        // A value cast from 7, like Quilla, is expected to give the launcher's folder.
        for (const auto edition : {GameEdition::Quilla, static_cast<GameEdition>(7)}) {
            EXPECT_EQ(game::findGameDirectory(edition).wstring(), c.expected.wstring()) << c.name;
        }
    }
}

}  // namespace
}  // namespace gametest
