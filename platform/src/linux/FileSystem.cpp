/*
 * Linux versions of the platform file functions, mostly thin wrappers over std::filesystem that
 * report failures through std::error_code instead of exceptions. The status queries treat a
 * missing entry as a plain "no" rather than an error. removeTree walks a folder depth-first, goes
 * on past entries it cannot remove and returns the first error it met. fileErrorKind sorts errno
 * values into a few coarse kinds, while availableSpace and probeWritable call statvfs and open
 * directly.
 */
#include "platform/FileSystem.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/System.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

// ENOTDIR counts as missing too: a path such as "a.txt/b" runs through a regular file and so names
// nothing.
bool meansMissing(const std::error_code& error) {
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

}  // namespace

// Linux paths need no rewriting, so the path comes back unchanged.
fs::path extendedPath(const fs::path& path) {
    return path;
}

bool exists(const fs::path& path, std::error_code& error) {
    return fs::exists(path, error);
}

bool isRegularFile(const fs::path& path, std::error_code& error) {
    const fs::file_status status = fs::status(path, error);
    if (status.type() == fs::file_type::not_found) {
        error.clear();  // nothing there is an answer, not a failure
    }
    return fs::is_regular_file(status);
}

// Like isRegularFile: a missing entry answers false with no error, while other failures, such as
// no permission, keep their error and also answer false.
bool isFolder(const fs::path& path, std::error_code& error) {
    const fs::file_status status = fs::status(path, error);
    if (status.type() == fs::file_type::not_found) {
        error.clear();
    }
    return fs::is_directory(status);
}

std::vector<fs::path> folderEntries(const fs::path& path, std::error_code& error) {
    std::vector<fs::path> names;
    // Only bare file names are collected, not full paths; the loop stops at the first error from
    // opening or advancing.
    for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename());
    }
    // No partial listing ever escapes: on error the caller gets an empty vector along with the
    // error.
    if (error) {
        names.clear();
    }
    return names;
}

bool isEmpty(const fs::path& path, std::error_code& error) {
    return fs::is_empty(path, error);
}

bool createFolder(const fs::path& path, std::error_code& error) {
    return fs::create_directory(path, error);
}

void createFolders(const fs::path& path, std::error_code& error) {
    fs::create_directories(path, error);
}

std::error_code removeFile(const fs::path& path) {
    std::error_code error;
    fs::remove(path, error);
    return error;
}

std::error_code removeTree(const fs::path& path) {
    // A file's own mode never stops its removal here (the folder's does), so this is the
    // standard library's walk, only going on past an entry that cannot be removed.
    std::error_code first;
    // symlink_status, so a link to a folder is removed as a link and never walked into.
    const fs::file_status status = fs::symlink_status(path, first);
    if (first) {
        return meansMissing(first) ? std::error_code() : first;
    }
    if (fs::is_directory(status)) {
        // Children are gathered first so that removing them does not disturb the open iteration.
        std::vector<fs::path> children;
        for (fs::directory_iterator it(path, first), end; !first && it != end;
             it.increment(first)) {
            children.push_back(it->path());
        }
        for (const auto& child : children) {
            // Every sibling is still tried; only the first error is kept.
            if (const auto error = removeTree(child); error && !first) {
                first = error;
            }
        }
    }
    std::error_code error;
    // If a child stayed behind, this remove fails with "not empty", but the child's earlier error
    // is the one returned.
    fs::remove(path, error);
    return first ? first : error;
}

// canonical resolves every link and fails when the path does not exist.
fs::path finalPath(const fs::path& path, std::error_code& error) {
    return fs::canonical(path, error);
}

FileErrorKind fileErrorKind(const std::error_code& error) {
    // Only errno-valued categories are mapped, since another category's values could collide with
    // errno numbers.
    if (error.category() != std::generic_category() && error.category() != std::system_category()) {
        return FileErrorKind::Other;
    }
    switch (error.value()) {
        case ENOSPC:
        case EDQUOT:
            return FileErrorKind::NoSpace;
        case EACCES:
        case EPERM:
        case EROFS:
            return FileErrorKind::NoPermission;
        case ETXTBSY:
        case EBUSY:
            return FileErrorKind::InUse;
        default:
            return FileErrorKind::Other;
    }
}

std::optional<std::uint64_t> availableSpace(const fs::path& folder) {
    struct statvfs volume {};
    if (::statvfs(folder.c_str(), &volume) != 0) {
        return std::nullopt;
    }
    // Cast before multiplying, so a large volume cannot overflow a 32-bit field product; for
    // example 1000 blocks × 4096 bytes gives 4,096,000.
    return static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
}

std::error_code probeWritable(const fs::path& folder) {
    const fs::path probe = folder / (".vesk2-write-probe-" + std::to_string(processId()));
    // O_EXCL with O_NOFOLLOW never opens an existing file or follows a planted link.
    const int fd =
        ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (errno == EEXIST) {
            // Left by a killed check of a process with this id: the folder took it once.
            ::unlink(probe.c_str());
            return {};
        }
        // Generic category, so fileErrorKind can sort the result.
        return {errno, std::generic_category()};
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return {};
}

}  // namespace platform
