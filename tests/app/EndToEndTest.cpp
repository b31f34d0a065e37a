// The real program in a real X server: each test starts the built executables under a
// private Xvfb (one for the whole suite), with private home, data, runtime and temporary
// folders, and drives them with xdotool and ImageMagick's import and compare.
//
// The programs: `vesk2` as shipped; `vesk2-e2e`, the same with the test-only download
// seams (VESK2_TEST_DOCUMENT_FILE, VESK2_TEST_DOCUMENT_URL); `vesk2-without-skin`, linked
// without the skin package. The machine-wide instance lock is real, so these tests run one
// at a time (CTest resource lock); the suite gives itself a lock file of its own, so a
// run of the tool elsewhere on this machine does not stand in its way.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/Entry.h"
#include "game/GameEdition.h"
#include "game/SettingsStore.h"
#include "hosts/HeadlessHost.h"
#include "kit/Control.h"
#include "platform/MachineLock.h"
#include "support/PlayerNames.h"
#include "support/XvfbServer.h"
#include "translation/Payload.h"
#include "translation/PayloadIdentity.h"
#include "translation/ProcessGuard.h"
#include "translation/Transaction.h"
#include "ui/DesktopServices.h"
#include "ui/MainWindow.h"
#include "ui/SkinPackage.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kDocument = R"({
  "items": [{"name": "UU", "duration": "7天", "code": "E2E-CODE",
             "tutorialUrl": "https://vesk2.example/t"}],
  "updateVersion": "v9.9.9", "updateUrl": "https://vesk2.example/download"
})";

// ---- where the controls are: the real layout, laid out by the headless host ------------

class NoDesktop : public ui::DesktopServices {
public:
    ui::FolderPick pickFolder(void*, const std::filesystem::path&,
                              const std::string& = {}) override {
        return {};
    }
    bool copyText(const std::string&) override { return false; }
    void storeClipboard() override {}
    bool openUri(const std::string&) override { return false; }
};

std::map<std::string, kit::Rect> layoutRects() {
    std::map<std::string, kit::Rect> rects;
    auto skin = ui::loadSkinPackage();
    if (!skin)
        return rects;
    NoDesktop desktop;
    ui::MainWindow window(
        *skin, {},
        [](const std::atomic<bool>&) {
            return boosters::Response{200, kDocument};
        },
        desktop);
    hosts::HeadlessHost host;
    if (!host.open(window))
        return rects;
    // The accelerator rows are laid out once the document has come in.
    for (int i = 0; i < 500 && window.loaderState() != boosters::RemoteConfigLoader::State::Loaded;
         ++i) {
        std::this_thread::sleep_for(2ms);
        host.advance(50);
    }
    host.render();
    auto take = [&](const char* name) {
        if (const kit::Control* c = window.findControl(name))
            rects[name] = c->pos();
    };
    take("closebtn");
    take("copy0");
    take("translate");
    take("browse");
    take("update");
    window.showToast("toast");
    host.render();
    take("floating_text");
    window.showDialog(true);
    host.render();
    take("dialogPanel");
    return rects;
}

// ---- isolation from the rest of the machine ------------------------------------------------

// The instance lock is a file in /tmp that any run of the tool on this machine may hold.
// The suite moves into a mount namespace of its own (which every program it starts
// inherits) and binds a fresh file of its own over the lock file's path there, so the
// programs it starts and its own checks share a lock that nothing outside can hold.
// Empty when that worked, else why not. Must run before the process has a second thread.
// `ownFolder` receives the folder of the suite's lock file, for removal at the end.
std::string isolateInstanceLock(fs::path& ownFolder) {
    const auto failure = [](const std::string& what) {
        return what + ": " + std::strerror(errno) +
               " (the end-to-end tests need the right to make a mount namespace, as root has, "
               "to keep the tool's machine-wide lock to themselves)";
    };
    const fs::path lockFile = platform::MachineLock::folder() /
                              platform::MachineLock::fileNameFor(app::kInstanceLockName);
    // Makes sure the lock file exists, in the tool's own safe way; held or not, it is there.
    if (platform::MachineLock::tryAcquire(app::kInstanceLockName).outcome ==
        platform::MachineLock::Outcome::Failed) {
        return "cannot open the lock file " + lockFile.string();
    }
    char pattern[] = "/tmp/vesk2-e2e-lock-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        return failure("mkdtemp");
    }
    ownFolder = pattern;
    // Readable by everyone, as the real one is: another user's start must see it.
    ::chmod(pattern, 0755);
    const fs::path ownLock = fs::path(pattern) / "instance.lock";
    const int fd = ::open(ownLock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return failure("creating " + ownLock.string());
    }
    ::fchmod(fd, 0644);
    ::close(fd);
    if (::unshare(CLONE_NEWNS) != 0) {
        return failure("unshare(CLONE_NEWNS)");
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return failure("making the mounts private");
    }
    if (::mount(ownLock.c_str(), lockFile.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        return failure("binding " + ownLock.string() + " over " + lockFile.string());
    }
    return {};
}

// ---- processes ----------------------------------------------------------------------------

struct Result {
    int status = -1;  // exit code, or -1 when it had not ended
    std::string output;
};

class EndToEndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        isolation_ = new std::string(isolateInstanceLock(ownLockFolder_));
        xvfb_ = new testsupport::XvfbServer();
        if (!xvfb_->start("1280x800x24")) {
            delete xvfb_;
            xvfb_ = nullptr;
        }
        rects_ = new std::map<std::string, kit::Rect>(layoutRects());
    }
    static void TearDownTestSuite() {
        delete xvfb_;
        xvfb_ = nullptr;
        delete rects_;
        delete isolation_;
        // Outside this namespace the bound file was never seen; here it goes with the mount.
        const fs::path lockFile = platform::MachineLock::folder() /
                                  platform::MachineLock::fileNameFor(app::kInstanceLockName);
        ::umount2(lockFile.c_str(), MNT_DETACH);
        std::error_code ignored;
        if (!ownLockFolder_.empty())
            fs::remove_all(ownLockFolder_, ignored);
    }

    void SetUp() override {
        if (!xvfb_)
            GTEST_SKIP() << "Xvfb is not available";
        if (std::system("command -v xdotool >/dev/null && command -v import >/dev/null && "
                        "command -v compare >/dev/null") != 0) {
            GTEST_SKIP() << "xdotool or ImageMagick is missing";
        }
        ASSERT_EQ(*isolation_, "");
        ASSERT_EQ(platform::MachineLock::tryAcquire(app::kInstanceLockName).outcome,
                  platform::MachineLock::Outcome::Acquired)
            << "the suite's own instance lock is held: a program of an earlier test still runs";
        char pattern[] = "/tmp/vesk2-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        home_ = root_ / testsupport::chineseName();  // a profile named in Chinese
        for (const char* sub : {"data", "runtime", "tmp", "shots"})
            fs::create_directories(home_ / sub);
        fs::permissions(home_ / "runtime", fs::perms::owner_all);
    }

    void TearDown() override {
        for (pid_t pid : children_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        std::error_code ignored;
        if (!root_.empty())
            fs::remove_all(root_, ignored);
    }

    std::vector<std::string> environment(const std::vector<std::string>& extra) const {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool keep = true;
            for (const char* drop : {"DISPLAY=", "HOME=", "XDG_", "TMPDIR=", "VESK2_"}) {
                if (entry.rfind(drop, 0) == 0)
                    keep = false;
            }
            if (keep)
                env.push_back(entry);
        }
        env.push_back("DISPLAY=" + xvfb_->display());
        env.push_back("HOME=" + home_.string());
        env.push_back("XDG_DATA_HOME=" + (home_ / "data").string());
        env.push_back("XDG_RUNTIME_DIR=" + (home_ / "runtime").string());
        env.push_back("TMPDIR=" + (home_ / "tmp").string());
        env.push_back("NO_AT_BRIDGE=1");
        env.push_back("VESK2_SENTRY_DSN=");
        for (const std::string& entry : extra) {  // an extra entry replaces one of the same name
            const std::string key = entry.substr(0, entry.find('=') + 1);
            std::erase_if(env, [&](const std::string& e) { return e.rfind(key, 0) == 0; });
            env.push_back(entry);
        }
        return env;
    }

    // Starts `program` with `arguments`; its output goes to a file of its own.
    // Starts the end-to-end program answering its downloads with the sample document.
    pid_t startWithDocument() {
        const fs::path document = home_ / "boosters.json";
        std::ofstream(document) << kDocument;
        return start(VESK2_E2E_PROGRAM, {}, {"VESK2_TEST_DOCUMENT_FILE=" + document.string()});
    }

    pid_t start(const std::string& program, const std::vector<std::string>& arguments = {},
                const std::vector<std::string>& extraEnv = {}) {
        const std::string log = (home_ / ("out-" + std::to_string(children_.size()))).string();
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const auto env = environment(extraEnv);
        std::vector<char*> a, e;
        for (const auto& s : argv)
            a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        for (const auto& s : env)
            e.push_back(const_cast<char*>(s.c_str()));
        e.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, a.data(), e.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            return -1;
        children_.push_back(pid);
        logs_[pid] = log;
        return pid;
    }

    // Waits up to `limit` for `pid` to end.
    Result wait(pid_t pid, std::chrono::milliseconds limit) {
        Result result;
        const auto deadline = Clock::now() + limit;
        int status = 0;
        while (true) {
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                std::erase(children_, pid);
                break;
            }
            if (Clock::now() >= deadline)
                break;
            std::this_thread::sleep_for(20ms);
        }
        std::ifstream in(logs_[pid]);
        std::stringstream text;
        text << in.rdbuf();
        result.output = text.str();
        return result;
    }

    bool running(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }

    // A shell command against the private display; answers its standard output.
    // `path` as one word of a shell command, whatever its bytes.
    static std::string quoted(const fs::path& path) {
        std::string word = "'";
        for (const char c : path.native()) {
            word += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        return word + "'";
    }

    std::string shell(const std::string& command) {
        const std::string full = "DISPLAY=" + xvfb_->display() + " " + command;
        std::string out;
        if (FILE* pipe = ::popen(full.c_str(), "r")) {
            char buffer[256];
            while (std::fgets(buffer, sizeof buffer, pipe))
                out += buffer;
            ::pclose(pipe);
        }
        return out;
    }

    // The first visible window of `pid`, waiting up to `limit`; 0 when none appeared.
    unsigned long windowOf(pid_t pid, std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            const std::string ids =
                shell("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null");
            if (!ids.empty())
                return std::stoul(ids);
            std::this_thread::sleep_for(50ms);
        }
        // Say what the program was doing, for a failure that is hard to reproduce.
        std::string stat;
        std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), stat);
        std::string wchan;
        std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/wchan"), wchan);
        std::fprintf(
            stderr,
            "no visible window of %d: stat \"%s\", waiting in \"%s\", any windows: \"%s\"\n",
            static_cast<int>(pid), stat.c_str(), wchan.c_str(),
            shell("xdotool search --pid " + std::to_string(pid) + " 2>/dev/null").c_str());
        // A program that ended: how, and whether it left a crash report behind.
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            std::erase(children_, pid);
            std::fprintf(
                stderr, "it ended: %s %d; files under its data folder: %s\n",
                WIFEXITED(status) ? "exit code" : "signal",
                WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status),
                shell("find " + quoted(home_ / "data") + " -type f | head -20 | tr '\\n' ' '")
                    .c_str());
        }
        return 0;
    }

    // Whether `pid` has a visible window now.
    bool showsAWindow(pid_t pid) {
        return !shell("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null")
                    .empty();
    }

    kit::Point originOf(unsigned long window) {
        const std::string geometry =
            shell("xdotool getwindowgeometry --shell " + std::to_string(window));
        kit::Point p;
        std::istringstream lines(geometry);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("X=", 0) == 0)
                p.x = std::stoi(line.substr(2));
            if (line.rfind("Y=", 0) == 0)
                p.y = std::stoi(line.substr(2));
        }
        return p;
    }

    // Clicks the middle of the control `name` of the window at `origin`.
    void click(kit::Point origin, const std::string& name) {
        const kit::Rect r = rects_->at(name);
        const int x = origin.x + (r.left + r.right) / 2;
        const int y = origin.y + (r.top + r.bottom) / 2;
        shell("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
              " sleep 0.1 click 1");
    }

    // A screenshot of the part of the screen where the control `name` sits.
    fs::path shot(kit::Point origin, const std::string& name, const std::string& file) {
        const kit::Rect r = rects_->at(name);
        const fs::path path = home_ / "shots" / (file + ".png");
        shell("import -window root -crop " + std::to_string(r.width()) + "x" +
              std::to_string(r.height()) + "+" + std::to_string(origin.x + r.left) + "+" +
              std::to_string(origin.y + r.top) + " +repage " + quoted(path));
        return path;
    }

    // How many pixels differ between two screenshots of one size (-1: not comparable).
    long differingPixels(const fs::path& a, const fs::path& b) {
        const std::string out =
            shell("compare -metric AE " + quoted(a) + " " + quoted(b) + " null: 2>&1");
        try {
            return std::stol(out);
        } catch (...) {
            return -1;
        }
    }

    static testsupport::XvfbServer* xvfb_;
    static std::map<std::string, kit::Rect>* rects_;
    static std::string* isolation_;
    static fs::path ownLockFolder_;
    fs::path root_;  // the fresh temporary folder, removed at the end
    fs::path home_;
    std::vector<pid_t> children_;
    std::map<pid_t, std::string> logs_;
};

testsupport::XvfbServer* EndToEndTest::xvfb_ = nullptr;
std::map<std::string, kit::Rect>* EndToEndTest::rects_ = nullptr;
std::string* EndToEndTest::isolation_ = nullptr;
fs::path EndToEndTest::ownLockFolder_;

// Run as a player would: the program from a download folder and with a temporary folder in
// folders named in every script.
TEST_F(EndToEndTest, SelfCheckPassesAndLeavesNothingBehind) {
    // The self-check installs, which the tool refuses while the game runs anywhere here.
    const translation::Result guard = translation::checkGameProcess();
    ASSERT_EQ(guard, translation::Result::Success)
        << (guard == translation::Result::GameRunning
                ? "a VESK2.exe runs on this machine, and the self-check's install is refused "
                  "while it does: end it first"
                : "the process list of this machine cannot be read");
    const fs::path downloads = home_ / "下载" / testsupport::allPlayerNames();
    const fs::path temp = home_ / "tmp" / testsupport::allPlayerNames();
    fs::create_directories(downloads);
    fs::create_directories(temp);
    fs::copy_file(VESK2_PROGRAM, downloads / "vesk2");
    const pid_t pid =
        start((downloads / "vesk2").native(), {"--smoke-test"}, {"TMPDIR=" + temp.native()});
    const Result result = wait(pid, 120s);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("self-check: passed"), std::string::npos) << result.output;
    EXPECT_TRUE(fs::is_empty(temp));
    for (const auto& entry : fs::directory_iterator(home_ / "runtime")) {
        EXPECT_EQ(entry.path().filename().string().find("SelfCheck"), std::string::npos)
            << entry.path();
    }
    // Self-check mode starts no crash reporting and writes no settings of the user.
    EXPECT_TRUE(fs::is_empty(home_ / "data"));
}

// A second start brings the first window forward with the startup-notification id its
// launcher gave it, shows nothing of its own and exits with 0. Here no window manager runs
// to minimise the window: another client unmaps it, and the second start maps it again.
TEST_F(EndToEndTest, SecondStartBringsTheFirstWindowForwardAndExits) {
    const pid_t first = start(VESK2_PROGRAM);
    const unsigned long window = windowOf(first, 20s);
    ASSERT_NE(window, 0u) << wait(first, 0ms).output;
    const std::string id = std::to_string(window);
    // Docks and window lists match the window with the desktop file through its class.
    EXPECT_EQ(shell("xprop -id " + id + " WM_CLASS"),
              "WM_CLASS(STRING) = \"example.vesk2.translate\", \"example.vesk2.translate\"\n");
    shell("xdotool windowunmap --sync " + id);
    ASSERT_FALSE(showsAWindow(first));

    // Another user sees the same lock (its file is readable by everyone) but cannot reach
    // this instance: it exits at once and the window stays where it was.
    if (::geteuid() == 0 && fs::exists("/usr/sbin/runuser")) {
        const pid_t other = start("/usr/sbin/runuser", {"-u", "nobody", "--", VESK2_PROGRAM});
        EXPECT_EQ(wait(other, 10s).status, 0);
        std::this_thread::sleep_for(500ms);  // a request it got through would be served by now
        EXPECT_FALSE(showsAWindow(first));
    }

    const pid_t second = start(VESK2_PROGRAM, {}, {"DESKTOP_STARTUP_ID=vesk2-e2e-second_TIME4242"});
    const Result secondResult = wait(second, 10s);
    EXPECT_EQ(secondResult.status, 0) << secondResult.output;
    EXPECT_TRUE(running(first));
    EXPECT_EQ(windowOf(first, 10s), window) << "the first window did not come back";
    EXPECT_EQ(shell("xprop -id " + id + " _NET_STARTUP_ID"),
              "_NET_STARTUP_ID(UTF8_STRING) = \"vesk2-e2e-second_TIME4242\"\n");

    click(originOf(window), "closebtn");
    EXPECT_EQ(wait(first, 20s).status, 0);
    // The activation socket went with the instance.
    for (const auto& entry : fs::directory_iterator(home_ / "runtime")) {
        EXPECT_FALSE(entry.is_socket()) << entry.path();
    }
}

TEST_F(EndToEndTest, ClosingWhileTheDownloadStallsExitsPromptly) {
    // A server that accepts the connection and never answers: the transfer hangs in the
    // TLS handshake until it is cancelled.
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(server, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string url = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) +
                            "/assets/json/boosters.json";

    const pid_t pid = start(VESK2_E2E_PROGRAM, {}, {"VESK2_TEST_DOCUMENT_URL=" + url});
    const unsigned long window = windowOf(pid, 20s);
    ASSERT_NE(window, 0u) << wait(pid, 0ms).output;
    pollfd incoming{server, POLLIN, 0};
    ASSERT_EQ(::poll(&incoming, 1, 10000), 1) << "the download never connected";
    const int connection = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);

    const auto closedAt = Clock::now();
    click(originOf(window), "closebtn");
    const Result result = wait(pid, 15s);
    EXPECT_EQ(result.status, 0) << result.output;
    std::printf("closed with a stalled download in %lld ms\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closedAt)
                        .count()));
    ::close(connection);
    ::close(server);
}

TEST_F(EndToEndTest, ClicksShowTheDialogAndTheToast) {
    ASSERT_TRUE(rects_->contains("dialogPanel") && rects_->contains("floating_text"));
    const pid_t pid = startWithDocument();
    const unsigned long window = windowOf(pid, 20s);
    ASSERT_NE(window, 0u) << wait(pid, 0ms).output;
    const kit::Point origin = originOf(window);
    // The document arrives on the first download tick; the start-up toast (no Steam game in
    // the private home) lies where the dialog opens and goes after 3 s.
    std::this_thread::sleep_for(3500ms);

    const fs::path before = shot(origin, "dialogPanel", "before");
    click(origin, "update");
    std::this_thread::sleep_for(300ms);
    const fs::path open = shot(origin, "dialogPanel", "open");
    EXPECT_GT(differingPixels(before, open), 1000) << "the update dialog did not appear";

    // No window manager gives the window the keyboard focus: take it, then press Escape.
    shell("xdotool windowfocus --sync " + std::to_string(window) + " key Escape");
    std::this_thread::sleep_for(300ms);
    const fs::path closed = shot(origin, "dialogPanel", "closed");
    const long left = differingPixels(before, closed);
    EXPECT_GE(left, 0);
    EXPECT_LT(left, 200) << "the dialog did not go away";

    const fs::path quiet = shot(origin, "floating_text", "quiet");
    click(origin, "copy0");
    std::this_thread::sleep_for(300ms);
    const fs::path toast = shot(origin, "floating_text", "toast");
    EXPECT_GT(differingPixels(quiet, toast), 100) << "no toast after the copy click";

    click(origin, "closebtn");
    EXPECT_EQ(wait(pid, 20s).status, 0);
}

// The signals that ask a process to end (kill, Ctrl+C, the end of the session) close the
// window as its close button does: the normal shut-down runs and the exit code is 0.
TEST_F(EndToEndTest, CloseSignalsEndTheProcessNormally) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal));
        const pid_t pid = start(VESK2_PROGRAM);
        ASSERT_NE(windowOf(pid, 20s), 0u) << wait(pid, 0ms).output;
        ASSERT_EQ(::kill(pid, signal), 0);
        const Result result = wait(pid, 15s);
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(platform::MachineLock::tryAcquire(app::kInstanceLockName).outcome,
                  platform::MachineLock::Outcome::Acquired);
    }
}

// A signal while an install runs: the run ends first (the payload is in place and the
// backup folder is gone), then the process ends with 0.
TEST_F(EndToEndTest, CloseSignalDuringARunWaitsForTheRun) {
    const fs::path game = home_ / "game";
    for (const auto& file : translation::payloadFiles)
        fs::create_directories((game / file.relativePath()).parent_path());
    std::ofstream(game / "Vesk2.exe") << "game";
    ASSERT_TRUE(
        game::saveGamePath(home_ / "data" / "VESK2" / "user.ini", game::GameEdition::Steam, game));
    auto hasRunLeftovers = [&] {
        for (const auto& entry : fs::directory_iterator(game)) {
            if (entry.path().filename().string().starts_with(translation::kBackupFolderPrefix))
                return true;
        }
        return false;
    };
    auto installed = [&] {
        for (const auto& file : translation::payloadFiles) {
            if (!fs::exists(game / file.relativePath()))
                return false;
        }
        return true;
    };

    const pid_t pid = startWithDocument();
    const unsigned long window = windowOf(pid, 20s);
    ASSERT_NE(window, 0u) << wait(pid, 0ms).output;
    click(originOf(window), "translate");
    // The run shows in the game folder: its backup folder, or (a fast run) its result.
    const auto deadline = Clock::now() + 20s;
    while (!hasRunLeftovers() && !installed() && Clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    const bool duringTheRun = hasRunLeftovers();
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    std::printf("signal sent %s\n",
                duringTheRun ? "while the run was under way" : "after the run (it was too quick)");

    const Result result = wait(pid, 30s);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(installed());
    EXPECT_FALSE(hasRunLeftovers());
}

// The player picks the inner Vesk2 folder in the desktop's folder picker: the window takes
// the game folder above it, remembers that, and installs there (not into Vesk2/Vesk2).
TEST_F(EndToEndTest, InnerVesk2FolderPickedMeansTheGameFolder) {
    const fs::path game = home_ / "VESK2";  // where the picker opens: no game was found
    fs::create_directories(game / "Vesk2" / "Binaries" / "Win64");
    std::ofstream(game / "VESK2.exe") << "game";
    const fs::path settings = home_ / "data" / "VESK2" / "user.ini";

    const pid_t pid = startWithDocument();
    const unsigned long window = windowOf(pid, 20s);
    ASSERT_NE(window, 0u) << wait(pid, 0ms).output;
    const kit::Point origin = originOf(window);
    click(origin, "browse");
    // The picker: the window of the program that is not the main window.
    unsigned long picker = 0;
    const auto deadline = Clock::now() + 20s;
    while (picker == 0 && Clock::now() < deadline) {
        std::istringstream ids(
            shell("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null"));
        for (unsigned long id = 0; ids >> id;) {
            if (id != window)
                picker = id;
        }
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_NE(picker, 0u) << "the folder picker did not open";
    // Its location field, relative to the folder it opened at.
    shell("xdotool windowfocus --sync " + std::to_string(picker) +
          " sleep 0.5 key ctrl+l sleep 0.3 type --delay 50 VESK2/Vesk2");
    shell("xdotool sleep 0.5 key Return");
    const auto saved = [&] {
        return game::loadGamePath(settings, game::GameEdition::Steam) == game;
    };
    auto until = Clock::now() + 20s;
    while (!saved() && Clock::now() < until)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(saved()) << "remembered: "
                         << game::loadGamePath(settings, game::GameEdition::Steam).string();

    click(origin, "translate");
    const auto installed = [&] {
        for (const auto& file : translation::payloadFiles) {
            if (!fs::is_regular_file(game / file.relativePath()))
                return false;
        }
        return true;
    };
    until = Clock::now() + 30s;
    while (!installed() && Clock::now() < until)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(installed());
    EXPECT_FALSE(fs::exists(game / "Vesk2" / "Vesk2"));

    // The run may still be clearing up, when the close button is refused: a signal waits
    // for it.
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(wait(pid, 30s).status, 0);
}

// Something else at the lock's path: exit 1, and standard error says why. The directory is
// planted in a private /tmp (a mount namespace of its own), so no other run sees it.
TEST_F(EndToEndTest, UnusableLockExitsOneAndSaysWhy) {
    if (::geteuid() != 0 || !fs::exists("/usr/bin/unshare"))
        GTEST_SKIP() << "a private /tmp needs root and unshare";
    const std::string lock = "/tmp/" + platform::MachineLock::fileNameFor(app::kInstanceLockName);
    // The program is opened before the private /tmp hides it (the build may lie in /tmp)
    // and started through that descriptor.
    const pid_t pid = start("/usr/bin/unshare", {"-m", "sh", "-c",
                                                 "exec 3<'" + std::string(VESK2_PROGRAM) +
                                                     "' && mount -t tmpfs none /tmp && mkdir '" +
                                                     lock + "' && exec /proc/self/fd/3"});
    const Result result = wait(pid, 20s);
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("single-instance lock: " + lock + ": a directory"),
              std::string::npos)
        << result.output;
}

TEST_F(EndToEndTest, WithoutADisplayExitsOneAndReleasesTheLock) {
    const pid_t pid = start(VESK2_PROGRAM, {}, {"DISPLAY=:65000"});
    const Result result = wait(pid, 20s);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("cannot open the display"), std::string::npos) << result.output;
    EXPECT_EQ(platform::MachineLock::tryAcquire(app::kInstanceLockName).outcome,
              platform::MachineLock::Outcome::Acquired);
}

TEST_F(EndToEndTest, MissingSkinShowsTheMessageBoxAndExitsThree) {
    const pid_t pid = start(VESK2_WITHOUT_SKIN_PROGRAM);
    const unsigned long box = windowOf(pid, 20s);
    ASSERT_NE(box, 0u) << wait(pid, 0ms).output;
    EXPECT_EQ(shell("xdotool getwindowname " + std::to_string(box)),
              std::string(app::kWindowTitle) + "\n");
    // The instance lock is still held while the message box waits.
    EXPECT_EQ(platform::MachineLock::tryAcquire(app::kInstanceLockName).outcome,
              platform::MachineLock::Outcome::Busy);

    shell("xdotool windowfocus --sync " + std::to_string(box) + " key Return");
    const Result result = wait(pid, 20s);
    EXPECT_EQ(result.status, 3) << result.output;
    EXPECT_EQ(platform::MachineLock::tryAcquire(app::kInstanceLockName).outcome,
              platform::MachineLock::Outcome::Acquired);
}

// ---- the player's folder through install, restore, a killed run, a full or read-only disk ----

std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

bool hasBackupFolder(const fs::path& game) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(game, error)) {
        if (entry.path().filename().string().starts_with(translation::kBackupFolderPrefix))
            return true;
    }
    return false;
}

// Every file under `folder` with its content (folders left out: an install may create the
// payload's, and they stay).
std::map<std::string, std::string> filesUnder(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_directory())
            files[fs::relative(entry.path(), folder).string()] = contentOf(entry.path());
    }
    return files;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Another mod's dxgi.dll (binary, with a NUL and high bytes) in a folder named as players
// name theirs: the install keeps it aside and says so, the restore puts it back byte for
// byte and leaves no trace of the tool.
TEST_F(EndToEndTest, AnotherModsDllIsKeptThroughInstallAndRestore) {
    const fs::path game = home_ / testsupport::allPlayerNames() / "VESK2";
    const fs::path dll = game / translation::payloadFiles[0].relativePath();
    const std::string overlay("MZ\x90\0 an overlay's dxgi.dll \xff\xfe\r\n", 31);
    fs::create_directories(dll.parent_path());
    std::ofstream(game / "Vesk2.exe") << "game";
    std::ofstream(dll, std::ios::binary) << overlay;
    const auto before = filesUnder(game);
    ASSERT_TRUE(
        game::saveGamePath(home_ / "data" / "VESK2" / "user.ini", game::GameEdition::Steam, game));

    const pid_t pid = startWithDocument();
    const unsigned long window = windowOf(pid, 20s);
    ASSERT_NE(window, 0u) << wait(pid, 0ms).output;
    const kit::Point origin = originOf(window);
    std::this_thread::sleep_for(500ms);
    const fs::path quiet = shot(origin, "floating_text", "quiet");

    click(origin, "translate");
    const fs::path kept = translation::keptPath(game, 0);
    ASSERT_TRUE(waitUntil(
        [&] { return fs::exists(kept) && contentOf(dll) != overlay && !hasBackupFolder(game); },
        60s))
        << "the install did not end";
    EXPECT_EQ(contentOf(kept), overlay);
    std::this_thread::sleep_for(300ms);
    EXPECT_GT(differingPixels(quiet, shot(origin, "floating_text", "installed")), 100)
        << "no toast after the install";

    click(origin, "translate");
    ASSERT_TRUE(waitUntil(
        [&] {
            return contentOf(dll) == overlay && !fs::exists(game / translation::kKeptFolderName);
        },
        30s))
        << "the restore did not bring the dll back";
    EXPECT_TRUE(waitUntil([&] { return filesUnder(game) == before; }, 5s))
        << "the restore left the folder changed";

    click(origin, "closebtn");
    EXPECT_EQ(wait(pid, 20s).status, 0);
}

// An install killed just after it moved the player's dll aside (the place is empty, the dll
// lies in the backup folder) is rolled back when the tool starts next, although no game
// folder is selected: the per-user record names it. A toast says so.
TEST_F(EndToEndTest, RunKilledAfterMovingTheOriginalIsRecoveredAtTheNextStart) {
    const fs::path game = home_ / testsupport::chineseName() / "VESK2";
    const fs::path dll = game / translation::payloadFiles[0].relativePath();
    fs::create_directories(dll.parent_path());
    std::ofstream(game / "Vesk2.exe") << "game";
    std::ofstream(dll) << "the player's dxgi.dll";
    const auto before = filesUnder(game);

    // The real transaction, in a child that dies right after its first move.
    class DiesAfterFirstMove : public translation::TransactionSystem {
    public:
        explicit DiesAfterFirstMove(fs::path home) : home_(std::move(home)) {}
        bool extractPayload(translation::PayloadData& data) override {
            data = {std::vector<std::uint8_t>(100, 'd'), std::vector<std::uint8_t>(200, 'p')};
            return true;
        }
        std::optional<translation::PayloadFacts> payloadFacts() override {
            translation::PayloadData data;
            extractPayload(data);
            return translation::PayloadFacts{translation::factsOf(data[0]),
                                             translation::factsOf(data[1])};
        }
        platform::SessionLock::Attempt tryOperationLock() override {
            return platform::SessionLock::tryAcquireIn(home_ / "runtime",
                                                       translation::kOperationLockName);
        }
        fs::path runRecordFile() override {
            return home_ / "data" / "VESK2" / "unfinished-runs.txt";
        }
        void moveReplacing(const fs::path& from, const fs::path& to) override {
            TransactionSystem::moveReplacing(from, to);
            ::_exit(9);
        }

    private:
        fs::path home_;
    };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        DiesAfterFirstMove system(home_);
        (void)translation::installRun(game, system);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "the run did not die midway";
    ASSERT_FALSE(fs::exists(dll));
    ASSERT_TRUE(hasBackupFolder(game));

    const pid_t pid = start(VESK2_PROGRAM);
    const unsigned long window = windowOf(pid, 20s);
    ASSERT_NE(window, 0u) << wait(pid, 0ms).output;
    ASSERT_TRUE(waitUntil([&] { return filesUnder(game) == before; }, 20s))
        << "the folder was not brought back";
    const kit::Point origin = originOf(window);
    const fs::path told = shot(origin, "floating_text", "recovered");
    std::this_thread::sleep_for(3500ms);  // the toast goes after 3 s
    EXPECT_GT(differingPixels(told, shot(origin, "floating_text", "later")), 100)
        << "no toast about the recovery";
    click(origin, "closebtn");
    EXPECT_EQ(wait(pid, 20s).status, 0);
}

// A game folder on a full disk (a small tmpfs) and on a read-only one: the install says why
// at once, with different texts, and writes nothing. The suite's mount namespace keeps the
// mounts to itself.
TEST_F(EndToEndTest, FullAndReadOnlyDisksAreToldApartBeforeAnythingIsWritten) {
    std::map<std::string, fs::path> toasts;
    for (const std::string kind : {"full", "read-only"}) {
        SCOPED_TRACE(kind);
        const fs::path disk = root_ / ("disk-" + kind);
        fs::create_directories(disk);
        ASSERT_EQ(::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k"), 0)
            << std::strerror(errno);
        const fs::path game = disk / "VESK2";
        const fs::path dll = game / translation::payloadFiles[0].relativePath();
        fs::create_directories(dll.parent_path());
        std::ofstream(game / "Vesk2.exe") << "game";
        std::ofstream(dll) << "the player's dxgi.dll";
        if (kind == "read-only") {
            ASSERT_EQ(::mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
                << std::strerror(errno);
        }
        const auto before = filesUnder(game);
        ASSERT_TRUE(game::saveGamePath(home_ / "data" / "VESK2" / "user.ini",
                                       game::GameEdition::Steam, game));

        const pid_t pid = startWithDocument();
        const unsigned long window = windowOf(pid, 20s);
        ASSERT_NE(window, 0u) << wait(pid, 0ms).output;
        const kit::Point origin = originOf(window);
        std::this_thread::sleep_for(500ms);
        const fs::path quiet = shot(origin, "floating_text", kind + "-quiet");
        click(origin, "translate");
        fs::path toast;
        EXPECT_TRUE(waitUntil(
            [&] {
                toast = shot(origin, "floating_text", kind);
                return differingPixels(quiet, toast) > 100;
            },
            10s))
            << "no toast";
        toasts[kind] = toast;
        EXPECT_EQ(filesUnder(game), before);
        click(origin, "closebtn");
        EXPECT_EQ(wait(pid, 20s).status, 0);
        ::umount2(disk.c_str(), MNT_DETACH);
    }
    EXPECT_GT(differingPixels(toasts["full"], toasts["read-only"]), 100)
        << "a full disk and a read-only one are told alike";
}

}  // namespace
