// The process guard on Windows: a program named like the game, started for the test, is
// found in the system's process snapshot.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "platform/PathText.h"
#include "support/ChildProcess.h"
#include "translation/ProcessGuard.h"

namespace fs = std::filesystem;

namespace {

// In a child: says it runs (the file <argument>) and waits to be killed.
const testsupport::ChildRole standIn("stand-in", [](const std::string& ready) -> int {
    testsupport::writeFile(platform::pathFromUtf8(ready), "");
    for (;;) {
        ::Sleep(1000);
    }
});

TEST(WindowsProcessGuard, AProgramNamedLikeTheGameIsFound) {
    ASSERT_EQ(translation::checkGameProcess(), translation::Result::Success)
        << "a program named like the game runs already";
    testsupport::ScratchFolder scratch;
    wchar_t self[MAX_PATH];
    ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    // The stand-in is this test program under the game's file name, in lower case: the
    // name compares without regard to ASCII case.
    const fs::path standInProgram = scratch.path() / "vesk2.exe";
    fs::copy_file(self, standInProgram);

    auto child = testsupport::ChildProcess::startAs(
        standInProgram, "stand-in", platform::utf8FromPath(scratch.path() / "ready").value());
    ASSERT_TRUE(child.has_value());
    ASSERT_TRUE(testsupport::waitForFile(scratch.path() / "ready"));
    EXPECT_EQ(translation::checkGameProcess(), translation::Result::GameRunning);

    child->kill();
    EXPECT_EQ(child->wait(), testsupport::kKilledExitCode);
    EXPECT_EQ(translation::checkGameProcess(), translation::Result::Success);
}

}  // namespace
