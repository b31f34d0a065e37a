/*
 * Passes activation requests between processes of the same user over a Unix datagram socket.
 * listen removes a stale socket at the path, binds a non-blocking one that receives each sender's
 * credentials, and restricts its mode. request sends one datagram of a tag line followed by a
 * token. takeRequests drains the waiting datagrams and keeps those from this user that start with
 * the tag. The listening object owns the socket file and unlinks it when it is closed, assigned
 * over or destroyed.
 */
#include "platform/ActivationSocket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/SessionLock.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSocketName = "vesk2-translate.activate";
// Every request begins with this line; a datagram that does not is not a request.
constexpr std::string_view kRequestTag = "vesk2-activate\n";

// Copies the path with its NUL into the address; a path of sizeof sun_path bytes or more is
// refused because its NUL would not fit.
std::optional<sockaddr_un> addressOf(const fs::path& path) {
    const std::string& text = path.native();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path and its terminating NUL must fit; an empty path would be an abstract name.
    if (text.empty() || text.size() >= sizeof address.sun_path) {
        return std::nullopt;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// The window systems' tokens are printable ASCII; anything else is not passed on.
bool acceptableToken(std::string_view token) {
    // An empty token passes, and so does one of exactly kMaxTokenLength printable bytes.
    return token.size() <= ActivationSocket::kMaxTokenLength &&
           std::all_of(token.begin(), token.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// Reads errno, so it must be built before any other call can change it.
std::string why(const std::string& what, const fs::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

}  // namespace

fs::path ActivationSocket::defaultPath() {
    const fs::path folder = sessionRuntimeFolder();
    // An empty path here makes both listen and request fail at addressOf.
    return folder.empty() ? fs::path() : folder / kSocketName;
}

std::string ActivationSocket::startToken() {
    // The first variable that is set and non-empty wins; with neither, the token is empty.
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') {
            return value;
        }
    }
    return {};
}

ActivationSocket ActivationSocket::listen(const fs::path& path, std::string* failure) {
    // Each failure returns an empty socket and, when failure is given, stores the reason.
    const auto fail = [failure](std::string reason) {
        if (failure != nullptr) {
            *failure = std::move(reason);
        }
        return ActivationSocket();
    };
    const std::optional<sockaddr_un> address = addressOf(path);
    if (!address) {
        return fail("the socket path " + path.string() + " is empty or too long");
    }
    struct stat info {};
    // lstat rather than stat, so a link at the path is refused instead of followed; only an
    // existing socket is removed, and anything else fails with EEXIST for the message.
    if (::lstat(path.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) {
            errno = EEXIST;
            return fail(why("something other than a socket is at", path));
        }
        if (::unlink(path.c_str()) != 0) {
            return fail(why("cannot remove the old socket", path));
        }
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        return fail(why("cannot make a socket for", path));
    }
    const int on = 1;
    // Without SO_PASSCRED no credentials come with a datagram and takeRequests drops every one; it
    // is set before bind so that none can arrive without them.
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
        return fail(why("cannot ask for the senders' credentials on", path));
    }
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        return fail(why("cannot bind", path));
    }
    ActivationSocket socket;
    socket.fd_ = std::move(fd);
    socket.path_ = path;
    // The folder is the user's alone already; the socket is closed to others on its own too.
    if (::chmod(path.c_str(), 0600) != 0) {
        return fail(why("cannot restrict", path));  // the socket's destructor removes it
    }
    return socket;
}

bool ActivationSocket::request(const fs::path& path, std::string_view token) {
    const std::optional<sockaddr_un> address = addressOf(path);
    if (!address) {
        return false;
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        return false;
    }
    std::string message(kRequestTag);
    message += token;
    // The token is not checked here; the receiver filters it. The send is non-blocking, so a
    // missing listener or a full queue gives false at once instead of waiting.
    const ssize_t sent =
        ::sendto(fd.get(), message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    return sent == static_cast<ssize_t>(message.size());
}

// The moved-from object keeps no path, so its close unlinks nothing.
ActivationSocket::ActivationSocket(ActivationSocket&& other) noexcept
    : fd_(std::move(other.fd_)), path_(std::exchange(other.path_, {})) {}

ActivationSocket& ActivationSocket::operator=(ActivationSocket&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::move(other.fd_);
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

ActivationSocket::~ActivationSocket() {
    close();
}

// The file is unlinked only while a descriptor is held, so a second close, or a close on a
// moved-from object, leaves the path alone.
void ActivationSocket::close() {
    if (fd_.valid()) {
        fd_.reset();
        // The file is ours while we listen: the instance lock keeps every other listener out.
        ::unlink(path_.c_str());
    }
    path_.clear();
}

std::vector<std::string> ActivationSocket::takeRequests() {
    std::vector<std::string> tokens;
    if (!fd_.valid()) {
        return tokens;
    }
    const uid_t self = ::getuid();
    // One byte more than the largest request, so that a longer datagram shows as truncated.
    char buffer[kRequestTag.size() + kMaxTokenLength + 1];
    while (true) {
        iovec part{buffer, sizeof buffer};
        // Room for exactly one credentials message, aligned as the control headers need.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        // The loop runs until recvmsg fails: EINTR retries, and any other error ends the drain.
        const ssize_t size = ::recvmsg(fd_.get(), &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (size < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;  // EAGAIN: nothing more waits
        }
        // The kernel attaches the sender's credentials to every datagram (SO_PASSCRED).
        std::optional<uid_t> sender;
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
             header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_CREDENTIALS &&
                header->cmsg_len == CMSG_LEN(sizeof(ucred))) {
                ucred credentials{};
                std::memcpy(&credentials, CMSG_DATA(header), sizeof credentials);
                sender = credentials.uid;
            }
        }
        // A datagram without credentials leaves sender empty, which never equals self, so it is
        // dropped like one from another user.
        if (sender != self) {
            continue;
        }
        const std::string_view text(buffer, static_cast<std::size_t>(size));
        if (!text.starts_with(kRequestTag)) {
            continue;
        }
        const std::string_view token = text.substr(kRequestTag.size());
        const bool truncated = (message.msg_flags & MSG_TRUNC) != 0;
        // A tagged datagram whose token was cut off or fails acceptableToken still counts as one
        // request, with an empty token. A token one byte over kMaxTokenLength still fits the
        // buffer and fails on its length; a longer one is cut off and flagged MSG_TRUNC.
        tokens.emplace_back(!truncated && acceptableToken(token) ? token : std::string_view());
    }
    return tokens;
}

}  // namespace platform
