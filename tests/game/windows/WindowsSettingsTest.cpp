// The settings file on Windows: its place under the local application-data folder, the
// Windows path forms it stores and accepts, a file in the ANSI code page, and saves that
// fail on a read-only or locked file without touching it.

#include <windows.h>
// After windows.h, which they build on.
#include <knownfolders.h>
#include <shlobj.h>

#include "FixtureHome.h"
#include "game/SettingsStore.h"

namespace gametest {
namespace {

using game::GameEdition;

const std::string kMark = "\xFF\xFE";

class WindowsSettingsTest : public FixtureHome {
protected:
    fs::path settings() const { return base_ / "data" / "VESK2" / "user.ini"; }

    // UTF-16LE bytes of wide text.
    static std::string wideBytes(const std::wstring& text) {
        return utf16le(std::u16string(text.begin(), text.end()));
    }

    // The text of `text` in the ANSI code page; empty when the code page cannot hold it.
    static std::string ansi(const std::wstring& text) {
        BOOL lossy = FALSE;
        const bool utf8 = ::GetACP() == CP_UTF8;
        const int size = ::WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr,
                                               utf8 ? nullptr : &lossy);
        std::string bytes(size > 0 ? size : 0, '\0');
        ::WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, bytes.data(), size, nullptr,
                              utf8 ? nullptr : &lossy);
        if (size <= 0 || lossy) {
            return {};
        }
        bytes.pop_back();  // the terminator
        return bytes;
    }
};

TEST_F(WindowsSettingsTest, FileLivesUnderTheLocalApplicationDataFolder) {
    PWSTR local = nullptr;
    ASSERT_TRUE(SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local)));
    const fs::path expected = fs::path(local) / "VESK2" / "user.ini";
    ::CoTaskMemFree(local);
    EXPECT_EQ(game::settingsFilePath().wstring(), expected.wstring());
}

TEST_F(WindowsSettingsTest, SavedPathsAreStoredInTheirWindowsNormalForm) {
    const fs::path steam = makeGameFolder(base_ / "Games" / "VESK2");
    std::wstring forward = steam.wstring();
    for (auto& c : forward) {
        c = c == L'\\' ? L'/' : c;
    }
    ASSERT_TRUE(game::saveGamePath(settings(), GameEdition::Steam, forward + L"/"));
    const std::wstring normal = steam.wstring() + L"\\";  // separators unified, trailing kept
    EXPECT_EQ(readFile(settings()),
              kMark + utf16le(u"[Steam]\r\nPath=") + wideBytes(normal) + utf16le(u"\r\n"));
    EXPECT_EQ(game::loadGamePath(settings(), GameEdition::Steam).wstring(), normal);

    // A Chinese name for the other edition; the first section stays byte for byte.
    const std::string afterSteam = readFile(settings());
    const fs::path quilla = makeGameFolder(base_ / L"游戏" / L"苍澜之冠2");
    ASSERT_TRUE(game::saveGamePath(settings(), GameEdition::Quilla, quilla));
    EXPECT_EQ(readFile(settings()).substr(0, afterSteam.size()), afterSteam);
    EXPECT_NE(readFile(settings()).find(utf16le(u"苍澜之冠2")), std::string::npos);
    EXPECT_EQ(game::loadGamePath(settings(), GameEdition::Quilla).wstring(), quilla.wstring());
    EXPECT_EQ(game::loadGamePath(settings(), GameEdition::Steam).wstring(), normal);
}

TEST_F(WindowsSettingsTest, StoredPathFormsOfWindows) {
    const fs::path folder = makeGameFolder(base_ / "g");
    fs::create_directories(folder / "sub");
    const std::wstring text = folder.wstring();
    const std::wstring drive = text.substr(0, 2);  // "C:"
    struct Case {
        const char* name;
        std::wstring stored;
        std::wstring expected;
    };
    const Case cases[] = {
        {"plain", text, text},
        {"forward slashes, dot-dot", text + L"/sub/..", text + L"\\"},
        {"device path", L"\\\\?\\" + text, L"\\\\?\\" + text},
        {"drive-relative", drive + text.substr(3), L""},
        {"rooted without a drive", text.substr(2), L""},
        {"deleted folder", text + L"\\deleted", L""},
    };
    for (const auto& c : cases) {
        writeFile(settings(),
                  kMark + utf16le(u"[Steam]\r\nPath=") + wideBytes(c.stored) + utf16le(u"\r\n"));
        EXPECT_EQ(game::loadGamePath(settings(), GameEdition::Steam).wstring(), c.expected)
            << c.name;
    }
}

TEST_F(WindowsSettingsTest, FileInTheAnsiCodePageStaysInIt) {
    const fs::path folder = makeGameFolder(base_ / L"Spielé");
    const std::string stored = ansi(folder.wstring());
    if (stored.empty() || ::GetACP() == CP_UTF8) {
        GTEST_SKIP() << "the ANSI code page is UTF-8 or cannot hold the name";
    }
    writeFile(settings(), "[Steam]\r\nPath=" + stored + "\r\n");
    EXPECT_EQ(game::loadGamePath(settings(), GameEdition::Steam).wstring(), folder.wstring());
    ASSERT_TRUE(game::saveGamePath(settings(), GameEdition::Quilla, folder));
    EXPECT_EQ(readFile(settings()),
              "[Steam]\r\nPath=" + stored + "\r\n[QUILLA]\r\nPath=" + stored + "\r\n");

    // A name the code page cannot hold is refused, and the file is left as it was.
    const std::string before = readFile(settings());
    const fs::path chinese = makeGameFolder(base_ / L"游戏");
    if (ansi(chinese.wstring()).empty()) {
        EXPECT_FALSE(game::saveGamePath(settings(), GameEdition::Steam, chinese));
        EXPECT_EQ(readFile(settings()), before);
    }
}

TEST_F(WindowsSettingsTest, FailedSavesLeaveTheFileWhole) {
    const fs::path first = makeGameFolder(base_ / "first");
    const fs::path second = makeGameFolder(base_ / "second");
    ASSERT_TRUE(game::saveGamePath(settings(), GameEdition::Steam, first));
    const std::string before = readFile(settings());
    const auto entries = [&] {
        return std::distance(fs::directory_iterator(settings().parent_path()),
                             fs::directory_iterator());
    };

    // Marked read-only by the user.
    ASSERT_TRUE(::SetFileAttributesW(settings().c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(game::saveGamePath(settings(), GameEdition::Steam, second));
    EXPECT_EQ(readFile(settings()), before);
    ASSERT_TRUE(::SetFileAttributesW(settings().c_str(), FILE_ATTRIBUTE_NORMAL));

    // Held open by another program that shares nothing.
    HANDLE held = ::CreateFileW(settings().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(game::saveGamePath(settings(), GameEdition::Steam, second));
    ::CloseHandle(held);
    EXPECT_EQ(readFile(settings()), before);
    EXPECT_EQ(entries(), 1) << "no temporary file is left behind";

    // Relative and missing folders are refused before anything is written.
    for (const fs::path& refused :
         {fs::path(L"relative\\VESK2"), fs::path(L"C:Games"), base_ / "missing"}) {
        EXPECT_FALSE(game::saveGamePath(settings(), GameEdition::Steam, refused)) << refused;
    }
    EXPECT_EQ(readFile(settings()), before);
    EXPECT_TRUE(game::saveGamePath(settings(), GameEdition::Steam, second));
    EXPECT_EQ(game::loadGamePath(settings(), GameEdition::Steam).wstring(), second.wstring());
}

}  // namespace
}  // namespace gametest
