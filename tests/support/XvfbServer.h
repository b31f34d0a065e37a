#pragma once

// A private X server for one test program (or one test), on a display number it finds free itself.

#include <sys/types.h>

#include <string>

namespace testsupport {

class XvfbServer {
public:
    XvfbServer() = default;
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    ~XvfbServer() { stop(); }

    // Starts the server with one screen of the given geometry and waits (bounded) until it accepts
    // connections. False when Xvfb is missing or no display could be started.
    bool start(const std::string& screen = "1280x800x24");
    void stop();

    // ":N" while running, else empty.
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace testsupport
