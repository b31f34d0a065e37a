#pragma once

// Local HTTPS servers for the download tests, run by https_test_server.py: a throw-away
// certificate authority, listeners with a good, a wrong-host and an untrusted certificate,
// and a plain HTTP listener, all on 127.0.0.1.
//
// On Linux this object starts the script in a child process, which ends when the object
// goes away (or by itself after two minutes). A Windows test under Wine cannot start a
// host program: CTest starts the script before the suite and the file named by
// VESK2_TEST_HTTPS_SERVER says where it listens; this object puts the test authority into
// the machine's root store (the system's HTTP stack takes no CA file), and CTest's cleanup
// step takes it out after the suites.

#if !defined(_WIN32)
#include <sys/types.h>
#endif

#include <filesystem>
#include <string>

namespace remote_test {

class HttpsTestServer {
public:
    // Silent accepts TCP connections and never says anything: a TLS handshake that stalls.
    // Proxy is an HTTP proxy that only tunnels (CONNECT) to the other listeners.
    enum class Listener { Good, WrongHost, Untrusted, Plain, Silent, Proxy };

    // Starts the child and waits until it listens. started() tells whether that worked;
    // error() says why not.
    HttpsTestServer();
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    bool started() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // PEM file of the test authority, which issued the good and wrong-host certificates.
    // Empty on Windows, where the authority is in the root store instead.
    const std::string& caFile() const { return caFile_; }
    // "https://127.0.0.1:PORT" + path (or "http://" for the plain listener); the host is
    // "localhost" on Windows, whose certificate check under Wine matches names only.
    std::string url(Listener listener, const std::string& path) const;
    // The good listener under the name vesk2-proxied.test, which resolves nowhere: only the
    // proxy reaches it ("https://vesk2-proxied.test:PORT" + path).
    std::string proxiedUrl(const std::string& path) const;
    // The listener's port.
    int port(Listener listener) const { return ports_[static_cast<int>(listener)]; }
    // TCP connections the listener has accepted so far (for the proxy: tunnels opened); -1
    // when the server does not answer.
    int connections(Listener listener);

#if defined(_WIN32)
    // Request line, headers and body of the last POST any listener received.
    std::string lastPost();
    // A proxy configuration script (plain http) that sends everything through the proxy.
    std::string pacUrl() const {
        return "http://127.0.0.1:" + std::to_string(controlPort_) + "/proxy.pac";
    }
#endif

private:
#if defined(_WIN32)
    std::string askControl(const std::string& path);

    int controlPort_ = 0;
#else
    std::string readLine(int timeoutMs);
    void stop();

    std::filesystem::path workdir_;
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::string pending_;  // bytes read from the child after the last full line
#endif
    std::string caFile_;
    int ports_[6] = {0, 0, 0, 0, 0, 0};
    std::string error_;
};

}  // namespace remote_test
