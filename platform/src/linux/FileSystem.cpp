#include "platform/FileSystem.h"

#include <vector>

namespace fs = std::filesystem;

namespace platform {
namespace {

bool meansMissing(const std::error_code& error) {
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

}  // namespace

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

bool isFolder(const fs::path& path, std::error_code& error) {
    const fs::file_status status = fs::status(path, error);
    if (status.type() == fs::file_type::not_found) {
        error.clear();
    }
    return fs::is_directory(status);
}

std::vector<fs::path> folderEntries(const fs::path& path, std::error_code& error) {
    std::vector<fs::path> names;
    for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename());
    }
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
    const fs::file_status status = fs::symlink_status(path, first);
    if (first) {
        return meansMissing(first) ? std::error_code() : first;
    }
    if (fs::is_directory(status)) {
        std::vector<fs::path> children;
        for (fs::directory_iterator it(path, first), end; !first && it != end;
             it.increment(first)) {
            children.push_back(it->path());
        }
        for (const auto& child : children) {
            if (const auto error = removeTree(child); error && !first) {
                first = error;
            }
        }
    }
    std::error_code error;
    fs::remove(path, error);
    return first ? first : error;
}

fs::path finalPath(const fs::path& path, std::error_code& error) {
    return fs::canonical(path, error);
}

}  // namespace platform
