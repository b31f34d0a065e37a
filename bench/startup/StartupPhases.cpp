// bench-startup-phases: where the tool's start-up time goes, step by step.
//
// The program runs the tool's own entry (app::runEntry over the GTK platform, compiled in
// from the same sources as `vesk2`) in a child process, with every platform step wrapped in
// a clock, and stops the child at the first draw of its window. Each step's time is the
// time spent in it on the UI thread; "exec" is from the spawn to main (process start,
// dynamic linking, static constructors), "first_draw" from the end of showing to the end
// of the window's first draw (the first paint, with the fonts it loads). Each round runs
// in one private Xvfb with a fresh home folder, like bench-startup.
//
//   bench-startup-phases [rounds]          (default 9)
//
// The bare GTK window of bench-startup is run the same way, alternating with the tool, and
// reports its own steps (exec, gtk_init, create_window, centre_show, first_draw).
//
// Output: the median of each step for both, and as the last line
//   shown_vs_bare_gtk=<ratio> exec_ms=<n> gtk_init_ms=<n> ... first_draw_ms=<n>
// with the tool's medians; "shown" is the time until the window is mapped, which is when
// bench-startup sees its first damage.

#include <fcntl.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "EntryGtk.h"
#include "support/XvfbServer.h"

// Last: its macros (Success, Status) would clash with the headers above.
#include <X11/Xlib.h>  // NOLINT(llvm-include-order)

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kSpawnVariable = "VESK2_BENCH_SPAWN_NS";

// The steps in the order they run; the child reports them by these names.
constexpr const char* kSteps[] = {"exec",          "instance_lock", "gtk_init",  "settings_path",
                                  "telemetry",     "inputs",        "skin",      "construct",
                                  "create_window", "centre_show",   "first_draw"};

std::int64_t nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// --- the child: the tool's entry with a clock around each step --------------------------

class TimedPlatform : public app::GtkEntryPlatform {
    template <class Step>
    auto timed(const char* name, Step step) {
        const std::int64_t start = nowNs();
        auto result = step();
        last_ = nowNs();
        report(name, last_ - start);
        return result;
    }

    static void report(const char* name, std::int64_t ns) {
        std::printf("%s %.3f\n", name, static_cast<double>(ns) / 1e6);
    }

    static gboolean onDraw(GtkWidget* widget, cairo_t*, gpointer self) {
        gdk_display_flush(gtk_widget_get_display(widget));
        report("first_draw", nowNs() - static_cast<TimedPlatform*>(self)->last_);
        std::fflush(stdout);
        _exit(0);
    }

public:
    explicit TimedPlatform(std::int64_t spawnNs) : last_(nowNs()) {
        if (spawnNs > 0) {
            report("exec", last_ - spawnNs);
        }
    }

    app::LockAttempt takeInstanceLock() override {
        return timed("instance_lock", [&] { return GtkEntryPlatform::takeInstanceLock(); });
    }
    bool initialiseDisplay() override {
        return timed("gtk_init", [&] { return GtkEntryPlatform::initialiseDisplay(); });
    }
    fs::path settingsFilePath() override {
        return timed("settings_path", [&] { return GtkEntryPlatform::settingsFilePath(); });
    }
    void startTelemetry(const fs::path& folder) override {
        timed("telemetry", [&] {
            GtkEntryPlatform::startTelemetry(folder);
            return 0;
        });
    }
    app::WindowInputs interactiveInputs() override {
        return timed("inputs", [&] { return GtkEntryPlatform::interactiveInputs(); });
    }
    bool loadSkin() override {
        return timed("skin", [&] { return GtkEntryPlatform::loadSkin(); });
    }
    void constructWindow(app::WindowInputs inputs) override {
        timed("construct", [&] {
            GtkEntryPlatform::constructWindow(std::move(inputs));
            return 0;
        });
    }
    bool createWindow(std::string& failure) override {
        return timed("create_window", [&] { return GtkEntryPlatform::createWindow(failure); });
    }
    void centreAndShow() override {
        timed("centre_show", [&] {
            GtkEntryPlatform::centreAndShow();
            return 0;
        });
        // The window's first draw ends the run: its time is reported and the process ends
        // without a shut-down (the parent only wants the start).
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w != nullptr; w = w->next) {
            g_signal_connect_after(w->data, "draw", G_CALLBACK(&TimedPlatform::onDraw), this);
        }
        g_list_free(windows);
    }

private:
    std::int64_t last_;
};

int runChild(int argc, char** argv) {
    const char* spawn = std::getenv(kSpawnVariable);
    TimedPlatform platform(spawn != nullptr ? std::atoll(spawn) : 0);
    const std::vector<std::string> arguments(argv, argv + argc);
    const std::vector<std::string> toolArguments(arguments.begin(), arguments.end() - 1);
    const int code = app::runEntry(toolArguments, platform);
    std::fflush(stdout);
    return code == 0 ? 3 : code;  // the window was never drawn
}

// --- the parent: rounds and medians -------------------------------------------------------

std::vector<std::string> environmentFor(const std::string& display, const fs::path& home) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool keep = true;
        for (const char* drop :
             {"DISPLAY=", "HOME=", "XDG_DATA_HOME=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME=",
              "VESK2_SENTRY_DSN=", "NO_AT_BRIDGE=", "VESK2_BENCH_SPAWN_NS="}) {
            keep = keep && entry.rfind(drop, 0) != 0;
        }
        if (keep) {
            env.push_back(entry);
        }
    }
    env.push_back("DISPLAY=" + display);
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_DATA_HOME=" + (home / "data").string());
    env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    env.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
    env.push_back("VESK2_SENTRY_DSN=");
    env.push_back("NO_AT_BRIDGE=1");
    return env;
}

// One child run; the step times it reported, empty when it failed.
std::map<std::string, double> runOnce(const std::string& program, std::vector<std::string> env) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--child"), nullptr};
    env.push_back(std::string(kSpawnVariable) + "=" + std::to_string(nowNs()));
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    if (rc == 0) {
        char buffer[4096];
        ssize_t got = 0;
        while ((got = read(out[0], buffer, sizeof buffer)) > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            text.clear();
        }
    }
    close(out[0]);
    std::map<std::string, double> steps;
    char name[64];
    double ms = 0;
    for (const char* at = text.c_str(); std::sscanf(at, "%63s %lf", name, &ms) == 2;) {
        steps[name] = ms;
        at = std::strchr(at, '\n');
        if (at == nullptr) {
            break;
        }
        ++at;
    }
    return steps;
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[argc - 1], "--child") == 0) {
        return runChild(argc, argv);
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const fs::path self = fs::canonical("/proc/self/exe");
    const std::string tool = self.string();
    const std::string bare = (self.parent_path() / "bench-bare-gtk-window").string();

    testsupport::XvfbServer xvfb;
    if (!xvfb.start()) {
        std::fprintf(stderr, "bench-startup-phases: Xvfb could not be started\n");
        return 1;
    }
    // A connection held for the whole run: without one the server resets itself each time
    // a run's last client leaves, and the next run's display set-up waits for that.
    Display* dpy = XOpenDisplay(xvfb.display().c_str());
    if (dpy == nullptr) {
        std::fprintf(stderr, "bench-startup-phases: no X display\n");
        return 1;
    }
    char pattern[] = "/tmp/vesk2-bench-phases-XXXXXX";
    const fs::path home = mkdtemp(pattern);
    const auto env = environmentFor(xvfb.display(), home);

    // Per program, per step: the times of the rounds. "shown" is the sum of the steps up
    // to the window's mapping (what bench-startup's first damage sees), "total" adds the
    // first draw.
    std::map<std::string, std::vector<double>> times[2];
    runOnce(bare, env);  // unmeasured: libraries and fonts into the page cache
    runOnce(tool, env);
    for (int round = 1; round <= rounds; ++round) {
        for (int p = 0; p < 2; ++p) {
            const auto steps = runOnce(p == 0 ? bare : tool, env);
            if (steps.count("first_draw") == 0) {
                std::fprintf(stderr, "bench-startup-phases: round %d drew no window\n", round);
                return 1;
            }
            double total = 0;
            for (const auto& [name, ms] : steps) {
                times[p][name].push_back(ms);
                total += ms;
            }
            times[p]["shown"].push_back(total - steps.at("first_draw"));
            times[p]["total"].push_back(total);
        }
    }
    XCloseDisplay(dpy);
    std::error_code ignored;
    fs::remove_all(home, ignored);

    std::printf("medians of %d rounds (ms)   bare_gtk      tool\n", rounds);
    std::string last;
    for (const char* step : kSteps) {
        const double ms = median(times[1][step]);
        std::printf("  %-24s %9.1f %9.1f\n", step,
                    times[0].count(step) ? median(times[0][step]) : 0.0, ms);
        char field[64];
        std::snprintf(field, sizeof field, " %s_ms=%.1f", step, ms);
        last += field;
    }
    for (const char* sum : {"shown", "total"}) {
        std::printf("  %-24s %9.1f %9.1f\n", sum, median(times[0][sum]), median(times[1][sum]));
    }
    std::printf("shown_vs_bare_gtk=%.2f%s\n", median(times[1]["shown"]) / median(times[0]["shown"]),
                last.c_str());
    return 0;
}
