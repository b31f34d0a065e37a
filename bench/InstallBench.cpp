// bench-install: how an install and a restore of the embedded payload compare with 7zz
// unpacking the same archive onto the same disk.
//
// Each round installs into a fresh game folder, restores it, and lets `7zz x` unpack the
// archive into a fresh folder beside it; the medians are compared. Peak memory is taken
// from a child process that does nothing but one install. The last line is
//   install_vs_7zz=<ratio> peak_rss_mib=<n> restore_ms=<n>
//
// usage: bench-install [--rounds N] [--dir FOLDER]
//
// On Windows (under Wine here) the program cannot start the host's 7zz; it takes the
// median time of `7zz x` measured outside (scripts/bench-install-windows does both) as
// `--reference-ms MS`, and without it prints install_ms instead of the ratio. Peak memory
// is the peak working set of this process after its first install, made before anything
// else of the archive was touched.
//
// usage: bench-install.exe [--rounds N] [--dir FOLDER] [--reference-ms MS]

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/System.h"
#include "translation/Payload.h"
#include "translation/Transaction.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

#ifdef _WIN32
double cpuMilliseconds() {
    FILETIME created, exited, kernel, user;
    ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto ms = [](const FILETIME& t) {
        return ((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e4;
    };
    return ms(kernel) + ms(user);
}

// The first install, in this process; returns its peak working set in KiB, or -1 when the
// install failed.
long firstInstallPeak(const fs::path& game) {
    if (translation::install(game) != translation::Result::Success) {
        return -1;
    }
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) {
        return -1;
    }
    return static_cast<long>(counters.PeakWorkingSetSize / 1024);
}
#else
double cpuMilliseconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}
#endif

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void makeGameFolder(const fs::path& game) {
    fs::create_directories(game);
    std::ofstream(game / "VESK2.exe") << "stand-in for the game";
}

#ifndef _WIN32
// Runs `argv` and waits; returns the exit status and the child's peak resident set.
int runAndWait(const std::vector<std::string>& argv, long* maxRssKib = nullptr) {
    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child) {
        return -1;
    }
    if (maxRssKib) {
        *maxRssKib = usage.ru_maxrss;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One install in a child process of its own; returns the child's peak resident set in KiB,
// or -1 when the install failed.
long installInChild(const fs::path& game) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(translation::install(game) == translation::Result::Success ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return -1;
    }
    return usage.ru_maxrss;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    fs::path base = fs::temp_directory_path();
    [[maybe_unused]] double referenceMs = 0;  // Windows: the median of `7zz x` measured outside
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
            base = argv[++i];
        } else if (std::strcmp(argv[i], "--reference-ms") == 0 && i + 1 < argc) {
            referenceMs = std::atof(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: bench-install [--rounds N] [--dir FOLDER]\n");
            return 2;
        }
    }
    const auto archive = translation::embeddedPayloadArchive();
    if (archive.empty()) {
        std::fprintf(stderr, "bench-install: built without the payload archive\n");
        return 1;
    }
    const fs::path root = base / ("vesk2-bench-" + std::to_string(platform::processId()));
    fs::remove_all(root);
    fs::create_directories(root);

    // Memory first, while this process has touched nothing of the archive yet.
    makeGameFolder(root / "rss-game");
#ifdef _WIN32
    const long peakKib = firstInstallPeak(root / "rss-game");
#else
    const long peakKib = installInChild(root / "rss-game");
#endif
    if (peakKib < 0) {
        std::fprintf(stderr, "bench-install: install failed\n");
        return 1;
    }
    fs::remove_all(root / "rss-game");

    const fs::path archiveFile = root / "vesk2.7z";
    {
        std::ofstream out(archiveFile, std::ios::binary);
        out.write(reinterpret_cast<const char*>(archive.data()),
                  static_cast<std::streamsize>(archive.size()));
    }
    std::uint64_t payloadBytes = 0;
    {
        translation::PayloadData data;
        if (!translation::extractPayload(data)) {
            std::fprintf(stderr, "bench-install: the embedded archive does not decode\n");
            return 1;
        }
        payloadBytes = data[0].size() + data[1].size();
    }

    std::vector<double> installs, restores, unpacks, decodes, restoreCpu;
    for (int round = 0; round < rounds; ++round) {
        const fs::path game = root / ("game-" + std::to_string(round));
        const fs::path unpacked = root / ("7zz-" + std::to_string(round));
        makeGameFolder(game);
        auto runInstall = [&] {
            const auto start = Clock::now();
            const auto result = translation::install(game);
            installs.push_back(millisecondsSince(start));
            return result == translation::Result::Success;
        };
        auto runUnpack = [&] {
#ifdef _WIN32
            unpacks.push_back(referenceMs);
            return true;
#else
            const auto start = Clock::now();
            const int status = runAndWait({"7zz", "x", "-y", "-bso0", "-bsp0", "-bse0",
                                           "-o" + unpacked.string(), archiveFile.string()});
            unpacks.push_back(millisecondsSince(start));
            return status == 0;
#endif
        };
        // Alternate which goes first, so neither always meets a warmer or busier disk.
        const bool ok = round % 2 ? (runUnpack() && runInstall()) : (runInstall() && runUnpack());
        if (!ok) {
            std::fprintf(stderr, "bench-install: round %d failed\n", round);
            fs::remove_all(root);
            return 1;
        }
        {
            // Decoding alone, to tell the reader's share from the file system's.
            translation::PayloadData data;
            const auto start = Clock::now();
            translation::extractPayload(data);
            decodes.push_back(millisecondsSince(start));
        }
        const double cpuBefore = cpuMilliseconds();
        const auto start = Clock::now();
        const auto restored = translation::restore(game);
        restores.push_back(millisecondsSince(start));
        restoreCpu.push_back(cpuMilliseconds() - cpuBefore);
        if (restored != translation::Result::Success) {
            std::fprintf(stderr, "bench-install: restore failed in round %d\n", round);
            fs::remove_all(root);
            return 1;
        }
        std::printf(
            "round %d: install %.1f ms (decoding alone %.1f ms), 7zz x %.1f ms, restore %.2f ms\n",
            round, installs.back(), decodes.back(), unpacks.back(), restores.back());
        fs::remove_all(game);
        fs::remove_all(unpacked);
    }
    fs::remove_all(root);

    const double installMs = median(installs);
    const double unpackMs = median(unpacks);
    const double peakMib = static_cast<double>(peakKib) / 1024.0;
    const double payloadMib = static_cast<double>(payloadBytes) / (1024.0 * 1024.0);
    std::printf("payload %.1f MiB, archive %.1f MiB, %d rounds, medians:\n", payloadMib,
                static_cast<double>(archive.size()) / (1024.0 * 1024.0), rounds);
    std::printf("  install %.1f ms (target <= 1.2 x 7zz x %.1f ms)\n", installMs, unpackMs);
    std::printf("  peak RSS of one install %.1f MiB (target <= 1.5 x payload = %.1f MiB)\n",
                peakMib, 1.5 * payloadMib);
    std::printf("  restore %.2f ms (target < 10 ms), of which CPU %.2f ms\n", median(restores),
                median(restoreCpu));
    if (unpackMs <= 0) {
        std::printf("install_ms=%.1f peak_rss_mib=%.1f restore_ms=%.2f\n", installMs, peakMib,
                    median(restores));
        return 0;
    }
    std::printf("install_vs_7zz=%.2f peak_rss_mib=%.1f restore_ms=%.2f\n", installMs / unpackMs,
                peakMib, median(restores));
    return 0;
}
