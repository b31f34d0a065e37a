// Paths as text, and the file operations of a game folder, on the folders players have:
// named in any script, deeper than 260 characters, holding read-only files, reached
// through links. The same cases on Linux and on Windows (under Wine here).

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/DurableFile.h"
#include "platform/FileSystem.h"
#include "platform/PathText.h"
#include "platform/RegularFileReader.h"
#include "platform/System.h"
#include "platform/TextCodec.h"
#include "support/PlayerNames.h"
#include "support/ReadOnly.h"

namespace fs = std::filesystem;

namespace {

std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string contentOf(const fs::path& path) {
    platform::RegularFileReader reader;
    std::string bytes;
    if (reader.open(path) != platform::RegularFileReader::OpenStatus::Opened ||
        !reader.readAll(bytes, 1 << 20)) {
        return "<unreadable>";
    }
    return bytes;
}

bool underWine() {
#ifdef _WIN32
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

TEST(PathText, PlayersNamesComeBackWhole) {
    for (const auto& name : testsupport::playerNames()) {
        SCOPED_TRACE(name.name);
        const fs::path path = testsupport::playerPath(name);
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(platform::utf8FromPath(path), std::string(name.text));
#ifdef _WIN32
        // The path holds the name's own UTF-16, not a code page's guess at it.
        const auto units = platform::text::utf8ToUtf16(name.text);
        ASSERT_TRUE(units.has_value());
        EXPECT_EQ(path.native(), std::wstring(units->begin(), units->end()));
        EXPECT_EQ(platform::displayPath(path), std::string(name.text));
#else
        EXPECT_EQ(path.native(), std::string(name.text));  // bytes, UTF-8 or not
#endif
    }
}

#ifdef _WIN32
TEST(PathText, WhatUtf16CannotSayIsRefusedOrShownReplaced) {
    EXPECT_TRUE(platform::pathFromUtf8("bad\xFF").empty());
    EXPECT_TRUE(platform::pathFromUtf8("\xED\xA0\x80").empty());  // a surrogate in UTF-8
    const fs::path loneSurrogate(std::wstring{L'a', static_cast<wchar_t>(0xD800), L'b'});
    EXPECT_EQ(platform::utf8FromPath(loneSurrogate), std::nullopt);
    EXPECT_EQ(platform::displayPath(loneSurrogate),
              "a\xEF\xBF\xBD"
              "b");
}

TEST(ExtendedPath, FormsTheSystemTakesAtAnyLength) {
    struct Case {
        const wchar_t* input;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"C:\\Games\\VESK2", L"\\\\?\\C:\\Games\\VESK2"},
        // Cleaned up as the plain form would be: the extended form takes names literally.
        {L"C:/Games//./VESK2/bin/..", L"\\\\?\\C:\\Games\\VESK2"},
        {L"D:\\QUILLA Games\\VESK2\\", L"\\\\?\\D:\\QUILLA Games\\VESK2\\"},
        {L"\\\\server\\share\\VESK2", L"\\\\?\\UNC\\server\\share\\VESK2"},
        {L"//server/share/VESK2", L"\\\\?\\UNC\\server\\share\\VESK2"},
        // Already in a form the system takes as it stands.
        {L"\\\\?\\C:\\Games", L"\\\\?\\C:\\Games"},
        {L"\\\\?\\UNC\\server\\share", L"\\\\?\\UNC\\server\\share"},
        {L"\\\\.\\NUL", L"\\\\.\\NUL"},
        // Relative to something only the plain form knows.
        {L"Games\\VESK2", L"Games\\VESK2"},
        {L"C:Games", L"C:Games"},
        {L"\\Games", L"\\Games"},
        {L"", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::extendedPath(c.input).native(), c.expected) << fs::path(c.input);
    }
    const fs::path deep = fs::path(L"C:\\") / testsupport::deepFolder(300);
    EXPECT_EQ(platform::extendedPath(deep).native(), L"\\\\?\\" + deep.native());
}
#endif

class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("vesk2-files-" + std::to_string(platform::processId()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_FALSE(platform::removeTree(folder_));
        std::error_code error;
        platform::createFolders(folder_, error);
        ASSERT_FALSE(error) << error.message();
    }
    void TearDown() override { EXPECT_FALSE(platform::removeTree(folder_)); }

    fs::path folder_;
};

// Every operation of an install on a folder named in each script, on one holding all the
// names at once, and on one deeper than 300 characters.
TEST_F(FileSystemTest, EveryOperationWorksInPlayersFolders) {
    std::vector<std::pair<std::string, fs::path>> places;
    for (const auto& name : testsupport::playerNames()) {
        places.emplace_back(name.name, testsupport::playerPath(name));
    }
    places.emplace_back("all names", testsupport::allPlayerNames());
    places.emplace_back("deeper than 300", testsupport::deepFolder(300));

    const fs::path realFolder = [&] {
        std::error_code error;
        return platform::finalPath(folder_, error);
    }();
    for (const auto& [what, relative] : places) {
        SCOPED_TRACE(what);
        const fs::path game = folder_ / relative / "Vesk2";
        std::error_code error;
        platform::createFolders(game / "Binaries", error);
        ASSERT_FALSE(error) << error.message();
        EXPECT_TRUE(platform::exists(game, error));
        EXPECT_FALSE(platform::isRegularFile(game, error));
        EXPECT_FALSE(platform::isEmpty(game, error));
        EXPECT_TRUE(platform::isEmpty(game / "Binaries", error));
        EXPECT_FALSE(error) << error.message();
        EXPECT_FALSE(platform::createFolder(game / "Binaries", error));  // there already
        EXPECT_FALSE(error) << error.message();
        EXPECT_TRUE(platform::createFolder(game / "Backup", error));

        ASSERT_FALSE(platform::writeFileDurably(game / "Backup" / "0", bytesOf("payload")));
        EXPECT_TRUE(platform::isRegularFile(game / "Backup" / "0", error));
        EXPECT_FALSE(platform::isEmpty(game / "Backup" / "0", error));
        ASSERT_FALSE(
            platform::moveReplacing(game / "Backup" / "0", game / "Binaries" / "dxgi.dll"));
        EXPECT_EQ(contentOf(game / "Binaries" / "dxgi.dll"), "payload");
        EXPECT_FALSE(platform::exists(game / "Backup" / "0", error));
        EXPECT_EQ(platform::isSymbolicLink(game), false);
        // Wine 8 cannot name the path of a handle beyond 260 characters (ERROR_MORE_DATA
        // whatever the buffer); Windows can.
        if (!underWine() || (realFolder / relative).native().size() < 250) {
            EXPECT_EQ(platform::finalPath(game, error), realFolder / relative / "Vesk2");
            EXPECT_FALSE(error) << error.message();
        }

        EXPECT_FALSE(platform::removeFile(game / "Binaries" / "dxgi.dll"));
        EXPECT_FALSE(platform::exists(game / "Binaries" / "dxgi.dll", error));
        EXPECT_FALSE(platform::removeTree(folder_ / *relative.begin()));
        EXPECT_FALSE(platform::exists(folder_ / *relative.begin(), error));
        EXPECT_FALSE(error) << error.message();
    }
}

TEST_F(FileSystemTest, MissingThingsAndThingsInTheWay) {
    std::error_code error;
    const fs::path missing = folder_ / "missing";
    EXPECT_FALSE(platform::exists(missing, error));
    EXPECT_FALSE(platform::exists(missing / "deeper", error));
    EXPECT_FALSE(platform::isRegularFile(missing, error));
    EXPECT_FALSE(error);
    platform::isEmpty(missing, error);
    EXPECT_TRUE(error);
    EXPECT_FALSE(platform::removeFile(missing));
    EXPECT_FALSE(platform::removeTree(missing));
    platform::finalPath(missing, error);
    EXPECT_TRUE(error);

    // A file where a folder should be.
    ASSERT_FALSE(platform::writeFileDurably(folder_ / "file", bytesOf("")));
    EXPECT_TRUE(platform::isEmpty(folder_ / "file", error));
    platform::createFolder(folder_ / "file", error);
    EXPECT_TRUE(error);
    platform::createFolders(folder_ / "file" / "below", error);
    EXPECT_TRUE(error);
    EXPECT_EQ(contentOf(folder_ / "file"), "");
}

// A player's original dxgi.dll often carries the read-only attribute; Windows refuses to
// delete such a file, and the standard library's removal stops at it.
TEST_F(FileSystemTest, ReadOnlyFilesAndFoldersAreRemoved) {
    const fs::path tree = folder_ / testsupport::playerPath(testsupport::kPlayerNames[0]);
    std::error_code error;
    platform::createFolders(tree / "inner", error);
    ASSERT_FALSE(error);
    for (const auto& file : {tree / "0.old", tree / "inner" / "1.old", folder_ / "alone"}) {
        ASSERT_FALSE(platform::writeFileDurably(file, bytesOf("original")));
        ASSERT_TRUE(testsupport::makeReadOnly(file));
    }
    ASSERT_TRUE(testsupport::makeReadOnly(tree / "inner"));
    EXPECT_FALSE(platform::removeFile(folder_ / "alone"));
    EXPECT_FALSE(platform::exists(folder_ / "alone", error));
    EXPECT_FALSE(platform::removeTree(tree));
    EXPECT_FALSE(platform::exists(tree, error));
    EXPECT_FALSE(error);
}

#ifdef _WIN32
// An entry that cannot go (here a file held open without delete sharing) does not stop the
// rest, and the failure is reported.
TEST_F(FileSystemTest, TreeRemovalGoesOnPastAnEntryThatStays) {
    const fs::path tree = folder_ / "tree";
    std::error_code error;
    platform::createFolders(tree, error);
    for (const char* name : {"a", "held", "z"}) {
        ASSERT_FALSE(platform::writeFileDurably(tree / name, bytesOf(name)));
    }
    HANDLE held = ::CreateFileW(platform::extendedPath(tree / "held").c_str(), GENERIC_READ,
                                FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(platform::removeTree(tree));
    EXPECT_FALSE(platform::exists(tree / "a", error));
    EXPECT_FALSE(platform::exists(tree / "z", error));
    EXPECT_TRUE(platform::exists(tree / "held", error));
    ::CloseHandle(held);
}
#endif

// Links are resolved by what they lead to, and never followed by a removal. On Windows the
// links are made by the host before the suite (Wine cannot make them; it shows a Unix link
// to a folder as a reparse point).
TEST_F(FileSystemTest, LinksAreResolvedAndNeverRemovedThrough) {
#ifdef _WIN32
    const char* made = std::getenv("VESK2_TEST_LINKS");
    if (made == nullptr) {
        GTEST_SKIP() << "VESK2_TEST_LINKS names no folder of host-made links";
    }
    const fs::path links = platform::pathFromUtf8(made);
    const fs::path target = links / "dir";
    const fs::path link = links / "dirlink";
    const fs::path tree = links / "tree";  // holds "inner-link" -> ../dir
#else
    const fs::path links = folder_;
    const fs::path target = links / "dir";
    const fs::path link = links / "dirlink";
    const fs::path tree = links / "tree";
    fs::create_directories(target);
    fs::create_directory_symlink(target, link);
    fs::create_directories(tree);
    fs::create_directory_symlink("../dir", tree / "inner-link");
#endif
    ASSERT_FALSE(platform::writeFileDurably(target / "kept", bytesOf("kept")));
    std::error_code error;
    const fs::path real = platform::finalPath(target, error);
    EXPECT_EQ(platform::finalPath(link, error), real);
    EXPECT_EQ(platform::finalPath(link / "kept", error), real / "kept");
    EXPECT_FALSE(error) << error.message();

    ASSERT_TRUE(platform::exists(tree / "inner-link", error));
    const bool removed = !platform::removeTree(tree);
    EXPECT_EQ(contentOf(target / "kept"), "kept");
    // Wine 8 cannot remove a Unix link to a folder at all (it reaches the folder instead);
    // Windows removes a directory link or junction as an empty folder.
    if (underWine()) {
        return;
    }
    EXPECT_TRUE(removed);
    EXPECT_FALSE(platform::exists(tree, error));
}

}  // namespace
