// vesk2-probe as a user runs it against a home folder of the test's own: the words it
// prints agree with its exit codes. The program is named by VESK2_PROBE.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <sstream>

#include "FixtureHome.h"
#include "support/ChildProcess.h"

namespace gametest {
namespace {

// In a child: the probe with the arguments after the first line of `argument`, its output
// going to the files "out" and "err" in the folder the first line names.
const testsupport::ChildRole runProbeRole("run-probe", [](const std::string& argument) {
    std::istringstream lines(argument);
    std::string folder;
    std::getline(lines, folder);
    const char* program = std::getenv("VESK2_PROBE");
    std::vector<std::string> words{program != nullptr ? program : "vesk2-probe"};
    for (std::string word; std::getline(lines, word);) {
        words.push_back(word);
    }
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const int out = ::open((folder + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open((folder + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) {
        return 126;
    }
    ::execv(argv[0], argv.data());
    return 127;
});

struct ProbeRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class ProbeTest : public FixtureHome {
protected:
    void SetUp() override {
        FixtureHome::SetUp();
        if (std::getenv("VESK2_PROBE") == nullptr) {
            GTEST_SKIP() << "VESK2_PROBE does not name the probe";
        }
    }

    std::optional<ProbeRun> run(const std::vector<std::string>& arguments) {
        std::string argument = base_.string();
        for (const auto& word : arguments) {
            argument += "\n" + word;
        }
        auto child = testsupport::ChildProcess::start("run-probe", argument);
        if (!child) {
            return std::nullopt;
        }
        ProbeRun result;
        result.exitCode = child->wait();
        result.out = readFile(base_ / "out");
        result.err = readFile(base_ / "err");
        return result;
    }
};

TEST_F(ProbeTest, WordsAgreeWithTheExitCode) {
    setVariable("WINEPREFIX", std::nullopt);
    const fs::path steam = base_ / "Steam 库";
    fs::create_directories(steam / "steamapps");
    fs::create_directories(base_ / "not steam");
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
        std::string output;  // a part of stdout or stderr
    };
    const Case cases[] = {
        {"the libraries of a Steam root", {"libraries", steam.string()}, 0, steam.string() + "\n"},
        {"a folder that is no Steam root",
         {"libraries", (base_ / "not steam").string()},
         1,
         "not a Steam root: " + (base_ / "not steam").string() + " holds no steamapps folder"},
        {"a missing folder", {"libraries", (base_ / "gone").string()}, 1, "not a Steam root"},
        {"~/.wine that does not exist is marked, and no prefix is exit 1",
         {"wine-prefixes"},
         1,
         "prefix " + (home_ / ".wine").string() + " (~/.wine): does not exist"},
        {"every place looked at, with its reason",
         {"find-game", "quilla"},
         1,
         "umu prefixes folder " + (home_ / "Games" / "umu").string() + ": no such folder"},
    };
    for (const auto& c : cases) {
        const auto probe = run(c.arguments);
        ASSERT_TRUE(probe) << c.name;
        EXPECT_EQ(probe->exitCode, c.exitCode) << c.name;
        EXPECT_NE((probe->out + probe->err).find(c.output), std::string::npos)
            << c.name << ":\n"
            << probe->out << probe->err;
    }

    // Whether the game runs on this machine is not the test's to decide; the words follow
    // the code either way.
    const auto process = run({"process"});
    ASSERT_TRUE(process);
    ASSERT_TRUE(process->exitCode == 0 || process->exitCode == 1) << process->err;
    EXPECT_EQ(process->out.rfind(process->exitCode == 0 ? "running: " : "not running: ", 0), 0u)
        << process->out;
}

}  // namespace
}  // namespace gametest
