#pragma once

// Local HTTPS servers for the download tests, run by https_test_server.py in a child
// process: a throw-away certificate authority, listeners with a good, a wrong-host and an
// untrusted certificate, and a plain HTTP listener, all on 127.0.0.1. The child ends when
// this object goes away (or by itself after two minutes).

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace remote_test {

class HttpsTestServer {
public:
    enum class Listener { Good, WrongHost, Untrusted, Plain };

    // Starts the child and waits until it listens. started() tells whether that worked;
    // error() says why not.
    HttpsTestServer();
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    bool started() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // PEM file of the test authority, which issued the good and wrong-host certificates.
    const std::string& caFile() const { return caFile_; }
    // "https://127.0.0.1:PORT" + path (or "http://" for the plain listener).
    std::string url(Listener listener, const std::string& path) const;
    // TCP connections the listener has accepted so far; -1 when the child does not answer.
    int connections(Listener listener);

private:
    std::string readLine(int timeoutMs);
    void stop();

    std::filesystem::path workdir_;
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::string pending_;  // bytes read from the child after the last full line
    std::string caFile_;
    int ports_[4] = {0, 0, 0, 0};
    std::string error_;
};

}  // namespace remote_test
