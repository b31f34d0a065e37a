#pragma once

// The one owner of a file descriptor in the platform layer and above: closes it on every
// way out. (The crash handler alone keeps raw descriptors, for its signal-safe calls.)

#include <unistd.h>

#include <utility>

namespace platform {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.fd_, -1));
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

    // Closes the descriptor held (if any) and takes `fd`. False when that close failed,
    // which can be the first report of a failed write.
    bool reset(int fd = -1) {
        bool closed = true;
        if (fd_ >= 0) {
            closed = ::close(fd_) == 0;
        }
        fd_ = fd;
        return closed;
    }

private:
    int fd_ = -1;
};

}  // namespace platform
