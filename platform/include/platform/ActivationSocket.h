#pragma once

// Linux only. The private line on which a second start of the tool asks the instance that
// runs to bring its window to the front.
//
// The instance that holds the machine-wide instance lock listens on a datagram socket in
// the user's session runtime folder (sessionRuntimeFolder()); a second start sends it one
// request, carrying the activation token that its desktop gave it, and exits at once.
//
// A request can do nothing but that: its only content is the token, an opaque text for
// the window system, accepted when it is short printable ASCII and otherwise replaced by
// none. The socket is closed to other users twice over: it lies in the user's own folder
// (mode 0700) and is itself mode 0600; and the listener asks the kernel who sent each
// datagram (SO_PASSCRED) and drops those of any other user, and anything that is not a
// request. Another user's second start looks in its own runtime folder, finds no socket
// there and simply exits.
//
//   // the running instance, once it holds the instance lock
//   auto socket = platform::ActivationSocket::listen(platform::ActivationSocket::defaultPath());
//   // ... whenever socket.fd() is readable:
//   for (const std::string& token : socket.takeRequests()) present(token);
//
//   // a second start
//   platform::ActivationSocket::request(platform::ActivationSocket::defaultPath(),
//                                       platform::ActivationSocket::startToken());

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/UniqueFd.h"

namespace platform {

class ActivationSocket {
public:
    // Longer tokens are not passed on (the desktops' own are well under 100 characters).
    static constexpr std::size_t kMaxTokenLength = 512;

    // The socket's path in the session runtime folder; empty when there is no such folder.
    static std::filesystem::path defaultPath();

    // The activation token the desktop gave this process for its start: the Wayland
    // activation token ($XDG_ACTIVATION_TOKEN), else the X11 startup-notification id
    // ($DESKTOP_STARTUP_ID); empty when there is neither.
    static std::string startToken();

    // Binds and listens at `path`. A socket file there is one that an instance which died
    // left behind (the caller holds the instance lock, so no live instance owns it) and is
    // replaced; anything else at `path` is left alone and refused. On failure the result
    // is not listening() and `failure` (when given) says why.
    static ActivationSocket listen(const std::filesystem::path& path,
                                   std::string* failure = nullptr);

    // Sends one request carrying `token` (may be empty) to the socket at `path`, never
    // waiting: false when nobody listens there, the path cannot be used or the listener's
    // queue is full.
    static bool request(const std::filesystem::path& path, std::string_view token);

    ActivationSocket() = default;
    ActivationSocket(ActivationSocket&& other) noexcept;
    ActivationSocket& operator=(ActivationSocket&& other) noexcept;
    ActivationSocket(const ActivationSocket&) = delete;
    ActivationSocket& operator=(const ActivationSocket&) = delete;
    // Closes the socket and removes its file.
    ~ActivationSocket();

    bool listening() const { return fd_.valid(); }
    // The descriptor to watch for readability (-1 when not listening).
    int fd() const { return fd_.get(); }

    // Takes every request waiting, oldest first, and answers the token of each (empty when
    // the start had none, or one that is not acceptable). Datagrams from another user and
    // datagrams that are not requests are taken and dropped. Never waits.
    std::vector<std::string> takeRequests();

private:
    void close();

    UniqueFd fd_;
    std::filesystem::path path_;
};

}  // namespace platform
