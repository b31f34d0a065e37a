// bench-startup: time from process start to the first frame on screen, for the tool and
// for a minimal GTK 3 window, alternating, in one private Xvfb.
//
// "First frame" is the first rendering into a new top-level window: the bench watches the
// root window for created children, puts an XDamage monitor on each as it is created
// (before it can be mapped or drawn), and stops the clock at its first damage report.
// Both programs are measured the same way; each run is then terminated.
//
//   bench-startup [rounds]          (default 7)
//
// Output: one line per run, the medians, and as the last line
//   startup_vs_bare_gtk=<ratio> startup_ms=<n>

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/XvfbServer.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Program {
    const char* label;
    std::string path;
};

std::vector<std::string> environmentFor(const std::string& display, const fs::path& home) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        for (const char* drop : {"DISPLAY=", "HOME=", "XDG_DATA_HOME=", "XDG_CONFIG_HOME=",
                                 "XDG_CACHE_HOME=", "VESK2_SENTRY_DSN=", "NO_AT_BRIDGE="}) {
            if (entry.rfind(drop, 0) == 0) {
                goto skip;
            }
        }
        env.push_back(entry);
    skip:;
    }
    env.push_back("DISPLAY=" + display);
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_DATA_HOME=" + (home / "data").string());
    env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    env.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
    env.push_back("VESK2_SENTRY_DSN=");  // no crash reports from benchmark runs
    env.push_back("NO_AT_BRIDGE=1");     // no accessibility bus left behind by killed runs
    return env;
}

// Starts `program` and answers the milliseconds until its first top-level window was
// drawn; nullopt when it exited or nothing was drawn within 30 s.
std::optional<double> measure(Display* dpy, int damageEvent, const Program& program,
                              const std::vector<std::string>& env) {
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.path.c_str()), nullptr};

    XSync(dpy, True);  // forget events of earlier runs
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return std::nullopt;
    }

    std::optional<double> result;
    std::vector<Damage> damages;
    const auto deadline = start + std::chrono::seconds(30);
    while (!result && Clock::now() < deadline) {
        while (!result && XPending(dpy) > 0) {
            XEvent event;
            XNextEvent(dpy, &event);
            if (event.type == CreateNotify) {
                damages.push_back(
                    XDamageCreate(dpy, event.xcreatewindow.window, XDamageReportNonEmpty));
            } else if (event.type == damageEvent + XDamageNotify) {
                result = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            }
        }
        if (result || waitpid(pid, nullptr, WNOHANG) == pid) {
            break;
        }
        pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
        poll(&fd, 1, 5);
    }
    for (Damage d : damages) {
        XDamageDestroy(dpy, d);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    XSync(dpy, True);
    return result;
}

// Windows may be input-only (no damage) or gone again before the monitor is made; such
// errors only mean that window is not the one drawn.
int ignoreXError(Display*, XErrorEvent*) {
    return 0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
    const Program tool{"tool", (bin / "vesk2").string()};
    const Program bare{"bare_gtk", (bin / "bench-bare-gtk-window").string()};

    testsupport::XvfbServer xvfb;
    if (!xvfb.start()) {
        std::fprintf(stderr, "bench-startup: Xvfb could not be started\n");
        return 1;
    }
    Display* dpy = XOpenDisplay(xvfb.display().c_str());
    int damageEvent = 0;
    int damageError = 0;
    if (!dpy || !XDamageQueryExtension(dpy, &damageEvent, &damageError)) {
        std::fprintf(stderr, "bench-startup: no X display with the DAMAGE extension\n");
        return 1;
    }
    XSetErrorHandler(&ignoreXError);
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);

    char pattern[] = "/tmp/vesk2-bench-startup-XXXXXX";
    const fs::path home = mkdtemp(pattern);
    const auto env = environmentFor(xvfb.display(), home);

    std::vector<double> toolTimes;
    std::vector<double> bareTimes;
    // One unmeasured start of each first, so that both find the libraries and fonts in
    // the page cache.
    measure(dpy, damageEvent, bare, env);
    measure(dpy, damageEvent, tool, env);
    for (int round = 1; round <= rounds; ++round) {
        for (const Program* program : {&bare, &tool}) {
            const auto ms = measure(dpy, damageEvent, *program, env);
            if (!ms) {
                std::fprintf(stderr,
                             "bench-startup: %s showed no frame (is another instance "
                             "of the tool running?)\n",
                             program->label);
                return 1;
            }
            (program == &tool ? toolTimes : bareTimes).push_back(*ms);
            std::printf("round %d %s_ms=%.1f\n", round, program->label, *ms);
        }
    }
    XCloseDisplay(dpy);
    std::error_code ignored;
    fs::remove_all(home, ignored);

    const double toolMs = median(toolTimes);
    const double bareMs = median(bareTimes);
    std::printf("median bare_gtk_ms=%.1f tool_ms=%.1f\n", bareMs, toolMs);
    std::printf("startup_vs_bare_gtk=%.2f startup_ms=%.0f\n", toolMs / bareMs, toolMs);
    return 0;
}
