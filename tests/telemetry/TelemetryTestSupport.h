/*
 * Gives each test a folder that goes away with its contents, an environment variable changed for
 * one scope only, a transport that records requests and replays scripted responses, and a local
 * HTTP server. RecordingTransport and LoopbackReceiver guard what they record with a mutex and
 * hand back copies, so a test can read them while another thread is still sending.
 * LoopbackReceiver starts its serving thread in the constructor. The destructor stops that thread
 * by shutting down the listening socket. filesBelow and reportsBelow stop at the first filesystem
 * error and return whatever they found before it.
 */
#pragma once

// Shared pieces of the telemetry tests: a scratch folder, a transport that records what it
// is given, and (Linux) an HTTP receiver on 127.0.0.1.

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "RandomId.h"
#include "telemetry/Transport.h"

namespace telemetry::test {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        const fs::path path = fs::temp_directory_path() / ("vesk2-telemetry-" + randomHexId());
        // path_ is set only when this call made the folder, so a taken name or a failed create
        // leaves path() empty.
        if (fs::create_directory(path)) {
            path_ = path;
        }
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Sets (or with nullopt unsets) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        // The old value is copied into a string before set() runs, because setting the variable
        // may invalidate the pointer that getenv returned.
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        set(name, value);
    }
    // An empty old_ means the variable was absent at construction, so it is unset again.
    ~ScopedEnv() { set(name_, old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    // Whether a variable can be set to nothing. The C library on Windows cannot hold one:
    // setting it to nothing removes it.
#ifdef _WIN32
    static constexpr bool kEmptyValues = false;
#else
    static constexpr bool kEmptyValues = true;
#endif

private:
    static void set(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
        ::_putenv_s(name, value ? value->c_str() : "");
#else
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
#endif
    }

    // Only the pointer is kept, so the caller's name must outlive this object.
    const char* name_;
    std::optional<std::string> old_;
};

// Records every request; answers from a script of responses, then with `fallback`.
class RecordingTransport : public Transport {
public:
    explicit RecordingTransport(TransportResponse fallback = {200, {}, {}})
        : fallback_(std::move(fallback)) {}

    // Replaces any responses still queued; they are handed out in the given order.
    void script(std::vector<TransportResponse> responses) {
        std::lock_guard lock(mutex_);
        script_.assign(responses.begin(), responses.end());
    }

    // Every request is recorded, including those answered by the fallback, and the stop token is
    // ignored. For example, script({503, 429}) followed by three sends answers 503, then 429, then
    // fallback_.
    TransportResponse send(const TransportRequest& request, std::stop_token) override {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        if (!script_.empty()) {
            auto response = script_.front();
            script_.pop_front();
            return response;
        }
        return fallback_;
    }

    std::vector<TransportRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    mutable std::mutex mutex_;
    TransportResponse fallback_;
    std::deque<TransportResponse> script_;
    std::vector<TransportRequest> requests_;
};

#ifndef _WIN32
// An HTTP/1.1 receiver on 127.0.0.1 and a free port. It reads each request (headers and a
// Content-Length body) and either answers with `reply` or, when `silent`, never answers.
class LoopbackReceiver {
public:
    struct Request {
        std::string head;  // request line and headers
        std::string body;
    };

    explicit LoopbackReceiver(bool silent, std::string reply =
                                               "HTTP/1.1 200 OK\r\n"
                                               "Content-Length: 0\r\n"
                                               "Connection: close\r\n\r\n")
        : silent_(silent), reply_(std::move(reply)) {
        // The address keeps port 0 from the zeroing, so the kernel picks a free port and
        // getsockname reads it back. On any failure port_ stays 0 and no thread starts.
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }

    ~LoopbackReceiver() {
        // Shutting the listener makes the blocked accept4 fail, which ends serve(). The join comes
        // before close, so the thread never touches a closed descriptor.
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) {
            thread_.join();
        }
        ::close(listener_);
        // open_ is written only by the serving thread, and that thread has been joined here, so it
        // can be read without the lock.
        for (const int fd : open_) {
            ::close(fd);
        }
    }
    LoopbackReceiver(const LoopbackReceiver&) = delete;
    LoopbackReceiver& operator=(const LoopbackReceiver&) = delete;

    int port() const { return port_; }

    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Counts every accepted connection, including those kept open silently.
    int connections() const { return connections_.load(); }

private:
    void serve() {
        while (!stopping_) {
            // A failing accept, such as the one after the destructor's shutdown, ends the thread.
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                return;
            }
            ++connections_;
            // Once the timeout passes, recv fails and read() returns whatever it has received so
            // far.
            timeval timeout{2, 0};  // a stuck client cannot hold the test
            ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            Request request = read(client);
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(std::move(request));
            }
            if (silent_) {
                // Silent connections stay open until the destructor closes them, so the client
                // waits for a reply that never comes.
                open_.push_back(client);  // keep it open, say nothing
                continue;
            }
            ::send(client, reply_.data(), reply_.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }

    // Reading stops when the head and Content-Length body bytes have arrived, the peer closes, or
    // the timeout passes. For "...Content-Length: 5\r\n\r\nhello", headEnd points at the blank
    // line, wanted is 5, and the loop stops once size >= headEnd + 4 + 5.
    static Request read(int client) {
        std::string data;
        char buffer[4096];
        std::size_t headEnd = std::string::npos;
        std::size_t wanted = 0;
        for (;;) {
            // Without a Content-Length field, wanted stays 0 and the body is whatever arrived with
            // the head.
            if (headEnd != std::string::npos && data.size() >= headEnd + 4 + wanted) {
                break;
            }
            const auto got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) {
                break;
            }
            data.append(buffer, static_cast<std::size_t>(got));
            if (headEnd == std::string::npos) {
                headEnd = data.find("\r\n\r\n");
                if (headEnd != std::string::npos) {
                    std::string lower = data.substr(0, headEnd);
                    for (char& c : lower) {
                        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                    }
                    const auto field = lower.find("content-length:");
                    if (field != std::string::npos) {
                        // The 15 skips "content-length:". stoul skips the spaces that follow it.
                        wanted = std::stoul(lower.substr(field + 15));
                    }
                }
            }
        }
        if (headEnd == std::string::npos) {
            // If no blank line ever arrived, everything received is returned as the head.
            return {data, {}};
        }
        return {data.substr(0, headEnd), data.substr(headEnd + 4)};
    }

    bool silent_;
    std::string reply_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::vector<int> open_;
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    std::thread thread_;
};
#endif

// Every file below `folder`, recursively.
inline std::vector<fs::path> filesBelow(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_regular_file(error)) {
            files.push_back(it->path());
        }
    }
    return files;
}

inline std::vector<fs::path> reportsBelow(const fs::path& folder) {
    std::vector<fs::path> reports;
    for (auto& file : filesBelow(folder)) {
        // The extension is compared exactly, so ".ENVELOPE" is not matched.
        if (file.extension() == ".envelope") {
            reports.push_back(file);
        }
    }
    return reports;
}

}  // namespace telemetry::test
