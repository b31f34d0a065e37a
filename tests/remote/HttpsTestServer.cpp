#include "HttpsTestServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <system_error>
#include <thread>

extern char** environ;

namespace remote_test {
namespace {

constexpr const char* kListenerNames[] = {"good",  "wronghost", "untrusted",
                                          "plain", "silent",    "proxy"};
constexpr int kStartTimeoutMs = 30000;  // key generation and start-up; normally well under 1 s
constexpr int kAnswerTimeoutMs = 5000;

int milliseconds(std::chrono::steady_clock::duration d) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

}  // namespace

HttpsTestServer::HttpsTestServer() {
    // A child that died must not take the test process with it on the next write.
    ::signal(SIGPIPE, SIG_IGN);

    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "vesk2-remote-XXXXXX");
    if (ec || ::mkdtemp(pattern.data()) == nullptr) {
        error_ = "cannot create a temporary folder";
        return;
    }
    workdir_ = pattern;

    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) {
        error_ = "pipe failed";
        return;
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        error_ = "pipe failed";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::string python = VESK2_TEST_PYTHON;
    std::string script = VESK2_TEST_SERVER_SCRIPT;
    std::string dir = workdir_.string();
    char* argv[] = {python.data(), script.data(), dir.data(), nullptr};
    const int rc = ::posix_spawn(&pid_, python.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
    if (rc != 0) {
        pid_ = -1;
        error_ = "cannot start " + python;
        return;
    }

    const std::string ready = readLine(kStartTimeoutMs);
    std::istringstream words(ready);
    std::string word;
    words >> word;
    if (word != "READY") {
        error_ = "the test server did not start (said: '" + ready + "')";
        return;
    }
    while (words >> word) {
        const auto eq = word.find('=');
        const std::string key = word.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : word.substr(eq + 1);
        if (key == "ca") {
            caFile_ = value;
        }
        for (int i = 0; i < 6; ++i) {
            if (key == kListenerNames[i]) {
                ports_[i] = std::atoi(value.c_str());
            }
        }
    }
    for (const int port : ports_) {
        if (port <= 0) {
            error_ = "the test server announced no port: '" + ready + "'";
        }
    }
}

HttpsTestServer::~HttpsTestServer() {
    stop();
    if (!workdir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(workdir_, ec);
    }
}

void HttpsTestServer::stop() {
    if (toChild_ >= 0) {
        static constexpr char kQuit[] = "QUIT\n";
        [[maybe_unused]] const auto written = ::write(toChild_, kQuit, sizeof kQuit - 1);
        ::close(toChild_);  // end of input also stops it
        toChild_ = -1;
    }
    if (pid_ > 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
    }
    if (fromChild_ >= 0) {
        ::close(fromChild_);
        fromChild_ = -1;
    }
}

std::string HttpsTestServer::readLine(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto newline = pending_.find('\n');
        if (newline != std::string::npos) {
            std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            return line;
        }
        const int left = milliseconds(deadline - std::chrono::steady_clock::now());
        if (left <= 0 || fromChild_ < 0) {
            return {};
        }
        pollfd waiting{fromChild_, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, left);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return {};
        }
        char buffer[512];
        const ssize_t n = ::read(fromChild_, buffer, sizeof buffer);
        if (n <= 0) {
            return {};  // the child is gone
        }
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string HttpsTestServer::url(Listener listener, const std::string& path) const {
    const int index = static_cast<int>(listener);
    return std::string(listener == Listener::Plain ? "http" : "https") +
           "://127.0.0.1:" + std::to_string(ports_[index]) + path;
}

std::string HttpsTestServer::proxiedUrl(const std::string& path) const {
    return "https://vesk2-proxied.test:" + std::to_string(port(Listener::Good)) + path;
}

int HttpsTestServer::connections(Listener listener) {
    if (toChild_ < 0) {
        return -1;
    }
    const std::string request =
        std::string("COUNT ") + kListenerNames[static_cast<int>(listener)] + "\n";
    if (::write(toChild_, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
        return -1;
    }
    const std::string answer = readLine(kAnswerTimeoutMs);
    if (answer.empty() || answer.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    return std::atoi(answer.c_str());
}

}  // namespace remote_test
