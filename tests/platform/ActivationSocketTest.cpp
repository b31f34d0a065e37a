#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ActivationSocket.h"

namespace fs = std::filesystem;
using platform::ActivationSocket;

namespace {

class ActivationSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A runtime folder as players have them: a name in three scripts, a space and a
        // character outside the BMP.
        base_ = fs::temp_directory_path() / ("vesk2-activate-" + std::to_string(::getpid()));
        fs::remove_all(base_);
        folder_ = base_ / "会话 런타임 𝄞";
        fs::create_directories(folder_);
        path_ = folder_ / "activate";
    }
    void TearDown() override { fs::remove_all(base_); }

    ActivationSocket listen() {
        std::string failure;
        ActivationSocket socket = ActivationSocket::listen(path_, &failure);
        EXPECT_TRUE(socket.listening()) << failure;
        return socket;
    }

    fs::path base_;
    fs::path folder_;
    fs::path path_;
};

// What arrives of a start's token: the token itself when the window system can take it,
// otherwise none (the request still asks for the window).
TEST_F(ActivationSocketTest, RequestsCarryTheStartsTokenOrNone) {
    struct Case {
        const char* name;
        std::string sent;
        std::string received;
    };
    const std::string longest(ActivationSocket::kMaxTokenLength, 'x');
    const Case cases[] = {
        {"no token", "", ""},
        {"X11 startup id", "gnome-shell-1843-host-vesk2-3_TIME4242",
         "gnome-shell-1843-host-vesk2-3_TIME4242"},
        {"Wayland token", "6f1c52a8-49e1-4b2f-9d3e-0c77a1b2c3d4",
         "6f1c52a8-49e1-4b2f-9d3e-0c77a1b2c3d4"},
        {"longest", longest, longest},
        {"one too long", longest + "x", ""},
        {"far too long", std::string(4000, 'x'), ""},
        {"control character", "id\nDISPLAY=:9", ""},
        {"not ASCII", "令牌", ""},
    };
    ActivationSocket socket = listen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ActivationSocket::request(path_, c.sent));
        EXPECT_EQ(socket.takeRequests(), std::vector<std::string>{c.received});
    }
    // Several starts in a row: one request each, oldest first; then nothing waits.
    ASSERT_TRUE(ActivationSocket::request(path_, "a"));
    ASSERT_TRUE(ActivationSocket::request(path_, "b"));
    EXPECT_EQ(socket.takeRequests(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(socket.takeRequests().empty());
}

// An instance that died leaves its socket file; the next one takes its place, and once the
// listener is gone a second start finds nobody and says so.
TEST_F(ActivationSocketTest, ReplacesADeadInstancesSocketAndRemovesItsOwn) {
    {
        // A listener that ends without removing its file, as a killed process does.
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path_.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    ASSERT_TRUE(fs::is_socket(path_));
    EXPECT_FALSE(ActivationSocket::request(path_, "")) << "nobody listens on a dead socket";

    {
        ActivationSocket socket = listen();
        struct stat info {};
        ASSERT_EQ(::stat(path_.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        ActivationSocket moved = std::move(socket);
        EXPECT_FALSE(socket.listening());
        ASSERT_TRUE(ActivationSocket::request(path_, "t"));
        EXPECT_EQ(moved.takeRequests(), std::vector<std::string>{"t"});
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(path_)));
    EXPECT_FALSE(ActivationSocket::request(path_, "t"));
}

TEST_F(ActivationSocketTest, RefusesPathsItCannotUseAndLeavesThemAlone) {
    std::ofstream(path_) << "someone's file";
    std::string failure;
    EXPECT_FALSE(ActivationSocket::listen(path_, &failure).listening());
    EXPECT_NE(failure.find(path_.string()), std::string::npos) << failure;
    EXPECT_EQ(fs::file_size(path_), 14u);
    EXPECT_FALSE(ActivationSocket::request(path_, ""));

    // A path longer than a socket address holds.
    const fs::path deep = folder_ / std::string(120, 'd');
    EXPECT_FALSE(ActivationSocket::listen(deep, &failure).listening());
    EXPECT_FALSE(ActivationSocket::request(deep, ""));
    EXPECT_FALSE(ActivationSocket::listen({}).listening());
    EXPECT_FALSE(ActivationSocket::request(folder_ / "missing", ""));
}

// A listener that no longer reads (a hung instance) never makes a second start wait.
TEST_F(ActivationSocketTest, AFullQueueRefusesAtOnce) {
    ActivationSocket socket = listen();
    int sent = 0;
    while (sent < 100000 && ActivationSocket::request(path_, "t")) {
        ++sent;
    }
    EXPECT_LT(sent, 100000);
    EXPECT_EQ(socket.takeRequests().size(), static_cast<std::size_t>(sent));
    EXPECT_TRUE(ActivationSocket::request(path_, "t"));
}

// Only requests of this user count: a datagram that is not a request, or one that another
// user managed to send (the socket opened to everyone here, as a careless setup might),
// is dropped.
TEST_F(ActivationSocketTest, DropsStrangersAndOtherUsers) {
    ActivationSocket socket = listen();
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path_.c_str());
    const char stranger[] = "present yourself";
    ASSERT_EQ(::sendto(fd, stranger, sizeof stranger - 1, 0, reinterpret_cast<sockaddr*>(&address),
                       sizeof address),
              static_cast<ssize_t>(sizeof stranger - 1));
    ::close(fd);
    EXPECT_TRUE(socket.takeRequests().empty());

    if (::geteuid() != 0) {
        GTEST_SKIP() << "sending as another user needs root";
    }
    fs::permissions(base_, fs::perms::all);
    fs::permissions(folder_, fs::perms::all);
    fs::permissions(path_, fs::perms::all);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        const bool dropped = ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
        ::_exit(dropped && ActivationSocket::request(path_, "x") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the other user's request was not sent";
    EXPECT_TRUE(socket.takeRequests().empty());
}

}  // namespace
