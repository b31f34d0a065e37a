// Game folders behind links on Windows: a symbolic link or junction (here a Unix link made
// by the host, which Wine shows as a reparse point) is resolved by the final path of an
// open handle, so the folder shown and saved is the one the install's link check accepts;
// and that check walks from the drive's root, never from the bare drive, which names the
// drive's current folder.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/PathText.h"
#include "translation/GameFolder.h"
#include "translation/Payload.h"
#include "translation/Transaction.h"

namespace fs = std::filesystem;

namespace {

class WindowsLinks : public ::testing::Test {
protected:
    void SetUp() override {
        const char* made = std::getenv("VESK2_TEST_DRIVE_C_LINKS");
        if (made == nullptr) {
            GTEST_SKIP() << "VESK2_TEST_DRIVE_C_LINKS names no folder of host-made links";
        }
        links_ = platform::pathFromUtf8(made).lexically_normal();
        ASSERT_TRUE(fs::exists(links_ / "dir" / game_ / "Vesk2.exe")) << links_;
    }

    fs::path links_;
    const fs::path game_ = platform::pathFromUtf8("游戏");
    const fs::path dll_ = translation::payloadFiles[0].relativePath();
};

TEST_F(WindowsLinks, AGameBehindALinkIsUsedUnderItsRealPath) {
    const fs::path real = links_ / "dir" / game_;
    for (const fs::path& reached : {links_ / "dirlink" / game_, links_ / "dirlink" / game_ / "",
                                    links_ / "dirlink" / "." / game_}) {
        EXPECT_EQ(translation::resolveLinks(reached), real) << reached;
        // The install would refuse the path through the link, and takes the resolved one.
        EXPECT_FALSE(translation::hasNoReparsePoint(reached / dll_)) << reached;
    }
    EXPECT_TRUE(translation::hasNoReparsePoint(real / dll_));
    // What cannot be resolved comes back as it was.
    EXPECT_EQ(translation::resolveLinks(links_ / "dirlink" / "missing"),
              links_ / "dirlink" / "missing");
}

// "C:" alone names drive C's current folder. The check must not look there: a current
// folder that is a link would refuse every game folder on the drive.
TEST_F(WindowsLinks, TheLinkCheckStartsAtTheDrivesRoot) {
    std::wstring previous(32768, L'\0');
    previous.resize(::GetCurrentDirectoryW(static_cast<DWORD>(previous.size()), previous.data()));
    auto bareDriveIsALink = [] {
        const DWORD attributes = ::GetFileAttributesW(L"C:");
        return attributes != INVALID_FILE_ATTRIBUTES &&
               (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    };
    // Windows: the current folder is the link itself. Wine takes the current folder with a
    // trailing "\", which goes through the link; there the current folder is on drive Z,
    // and drive C's is the one remembered in "=C:", set to Z:\ (the host's root, which Wine
    // reports as a reparse point).
    ASSERT_TRUE(::SetCurrentDirectoryW((links_ / "dirlink").c_str()));
    if (!bareDriveIsALink() && ::SetCurrentDirectoryW(L"Z:\\")) {
        ::SetEnvironmentVariableW(L"=C:", L"Z:\\");
    }
    const bool linkSeen = bareDriveIsALink();
    const bool checked = translation::hasNoReparsePoint(links_ / "dir" / game_ / dll_);
    ::SetEnvironmentVariableW(L"=C:", nullptr);
    ::SetCurrentDirectoryW(previous.c_str());
    ASSERT_TRUE(linkSeen) << "drive C's current folder could not be made a link";
    EXPECT_TRUE(checked);
}

}  // namespace
