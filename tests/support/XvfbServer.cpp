#include "support/XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>

extern char** environ;

namespace testsupport {

bool XvfbServer::start(const std::string& screen) {
    // Xvfb chooses a free display number itself and writes it to the descriptor given by
    // -displayfd once it accepts connections, so parallel tests never share a server.
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        return false;
    }
    // -noreset: by default the server resets whenever its last client leaves, and a
    // program connecting during that reset is refused (between two tests, say).
    const char* argv[] = {"Xvfb",         "-displayfd", "3",   "-screen",  "0",
                          screen.c_str(), "-nolisten",  "tcp", "-noreset", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    // The server must not hold the test's other descriptors (a death test's pipe).
    posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ready[1]);
    if (rc != 0) {
        close(ready[0]);
        return false;
    }

    std::string number;
    bool complete = false;
    pollfd waitFor{ready[0], POLLIN, 0};
    while (!complete && poll(&waitFor, 1, 10000) == 1) {
        char c = 0;
        if (read(ready[0], &c, 1) != 1) {
            break;  // the server exited without a display
        }
        if (c == '\n') {
            complete = !number.empty();
            break;
        }
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            break;
        }
        number += c;
    }
    close(ready[0]);
    if (!complete) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return false;
    }
    pid_ = pid;
    display_ = ":" + number;
    return true;
}

void XvfbServer::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        display_.clear();
    }
}

}  // namespace testsupport
