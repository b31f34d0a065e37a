#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include "Envelope.h"
#include "TelemetryTestSupport.h"
#include "telemetry/Telemetry.h"

namespace telemetry {
namespace {

using test::RecordingTransport;
using test::reportsBelow;
using test::TempDir;

constexpr int kCaughtSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};

// Does what a fault of that kind does, for real where the machine makes it easy.
void crashWith(int signal, const std::filesystem::path& scratch) {
    switch (signal) {
        case SIGSEGV: {
            void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            *static_cast<volatile int*>(page) = 1;
            break;
        }
        case SIGBUS: {
            // A mapping past the end of an empty file.
            const int fd = ::open((scratch / "empty").c_str(), O_RDWR | O_CREAT, 0600);
            void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
            (void)*static_cast<volatile const int*>(page);
            break;
        }
        case SIGABRT:
            std::abort();
#if defined(__x86_64__)
        case SIGILL:
            asm volatile("ud2");
            break;
        case SIGTRAP:
            asm volatile("int3");
            break;
        case SIGFPE: {
            int dividend = 1;
            int divisor = 0;
            asm volatile("cltd\n\tidivl %1" : "+a"(dividend) : "r"(divisor) : "edx");
            break;
        }
#endif
        default:
            break;
    }
    ::raise(signal);
}

// Runs `body` in a forked child that starts telemetry on `folder` with every caught signal
// at its default action (as in the shipped program, not the sanitizer's handlers), and
// returns the child's wait status.
int runChild(const std::filesystem::path& folder, const std::function<void()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        for (const int signal : kCaughtSignals) {
            ::signal(signal, SIG_DFL);
        }
        if (!initialize(folder, std::make_shared<RecordingTransport>())) {
            ::_exit(101);
        }
        body();
        ::_exit(102);  // should have died
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

nlohmann::json eventOf(const std::string& body) {
    const auto envelope = Envelope::parse(body);
    if (!envelope || envelope->items().size() != 1 ||
        envelope->items()[0].header.value("type", "") != "event") {
        return {};
    }
    return nlohmann::json::parse(envelope->items()[0].payload, nullptr, false);
}

// Each caught signal: the child dies of it and leaves a report that the next start sends
// and then removes.
TEST(CrashReport, ChildDiesOfTheSignalAndNextStartSendsTheReport) {
    for (const int signal : kCaughtSignals) {
        SCOPED_TRACE(strsignal(signal));
        TempDir dir;
        const int status = runChild(dir.path(), [&] { crashWith(signal, dir.path()); });
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signal);
        ASSERT_EQ(reportsBelow(dir.path()).size(), 1u);

        auto transport = std::make_shared<RecordingTransport>();
        ASSERT_TRUE(initialize(dir.path(), transport));
        shutdown();
        const auto requests = transport->requests();
        ASSERT_EQ(requests.size(), 1u);
        const auto event = eventOf(requests[0].body);
        ASSERT_TRUE(event.is_object()) << requests[0].body;
        EXPECT_EQ(event["level"], "fatal");
        EXPECT_EQ(event["release"], "vesk2-translate@1.0");
        EXPECT_EQ(event["environment"], "test");
        const auto& exception = event["exception"]["values"][0];
        EXPECT_EQ(exception["mechanism"]["meta"]["signal"]["number"], signal);
        EXPECT_FALSE(exception["stacktrace"]["frames"].empty());
        EXPECT_FALSE(event["debug_meta"]["images"].empty());
        // The system, the machine and the program, as the service's event schema names them.
        const auto& contexts = event["contexts"];
        EXPECT_EQ(contexts["os"]["name"], "Linux");
        EXPECT_FALSE(contexts["os"].value("version", "").empty()) << contexts.dump();
        EXPECT_FALSE(contexts["os"].value("build", "").empty()) << contexts.dump();
        EXPECT_FALSE(contexts["device"].value("arch", "").empty()) << contexts.dump();
        EXPECT_EQ(contexts["app"]["app_name"], "vesk2-translate");
        EXPECT_FALSE(contexts["app"].value("app_version", "").empty()) << contexts.dump();
        EXPECT_TRUE(test::filesBelow(dir.path() / "logs-v1").empty());
    }
}

// A handler that was there before ours still runs, and the process still dies.
int gChainPipe = -1;
void previousHandler(int, siginfo_t*, void*) {
    (void)!::write(gChainPipe, "p", 1);
}

TEST(CrashReport, HandsTheSignalToThePreviousHandler) {
    TempDir dir;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    gChainPipe = fds[1];
    const int status = runChild(dir.path(), [&] {
        shutdown();  // install ours on top of a handler of the program's own
        struct sigaction action {};
        action.sa_sigaction = previousHandler;
        action.sa_flags = SA_SIGINFO;
        ::sigaction(SIGSEGV, &action, nullptr);
        if (!initialize(dir.path(), std::make_shared<RecordingTransport>())) {
            ::_exit(103);
        }
        crashWith(SIGSEGV, dir.path());
    });
    ::close(fds[1]);
    char mark = 0;
    EXPECT_EQ(::read(fds[0], &mark, 1), 1);
    ::close(fds[0]);
    EXPECT_EQ(mark, 'p');
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_EQ(reportsBelow(dir.path()).size(), 1u);
}

// Threads crashing together: one report.
TEST(CrashReport, OnlyTheFirstCrashingThreadReports) {
    TempDir dir;
    const int status = runChild(dir.path(), [] {
        pthread_barrier_t barrier;
        pthread_barrier_init(&barrier, nullptr, 4);
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([&barrier] {
                pthread_barrier_wait(&barrier);
                ::raise(SIGSEGV);
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_EQ(reportsBelow(dir.path()).size(), 1u);
}

TEST(CrashReport, RestoresPreviousHandlersAtShutdown) {
    struct sigaction before {};
    ::sigaction(SIGSEGV, nullptr, &before);
    TempDir dir;
    ASSERT_TRUE(initialize(dir.path(), std::make_shared<RecordingTransport>()));
    struct sigaction during {};
    ::sigaction(SIGSEGV, nullptr, &during);
    shutdown();
    struct sigaction after {};
    ::sigaction(SIGSEGV, nullptr, &after);
    EXPECT_NE(during.sa_sigaction, before.sa_sigaction);
    EXPECT_EQ(after.sa_sigaction, before.sa_sigaction);
    // The C library adds flags of its own on the way in; compare those that choose how a
    // handler runs.
    constexpr int kMeaningful = SA_SIGINFO | SA_ONSTACK | SA_NODEFER | SA_RESETHAND | SA_RESTART;
    EXPECT_EQ(after.sa_flags & kMeaningful, before.sa_flags & kMeaningful);
}

}  // namespace
}  // namespace telemetry
