#include "NativeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform::native {

RegularFileReader::OpenStatus openRegularFile(const std::filesystem::path& path,
                                              NativeFile& file) {
    using OpenStatus = RegularFileReader::OpenStatus;
    // O_NONBLOCK keeps open() itself from waiting for a FIFO's writer; the type check
    // below then refuses everything that is not a regular file.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) {
        return (errno == ENOENT || errno == ENOTDIR) ? OpenStatus::Missing : OpenStatus::Failed;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return OpenStatus::Failed;
    }
    file = std::move(fd);
    return OpenStatus::Opened;
}

long long readSome(const NativeFile& file, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, size);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return got;
    }
}

}  // namespace platform::native
