#pragma once

// Marking a file read-only as a player's system does: the read-only attribute on Windows,
// no write permission bits on Linux. Windows gives the attribute to folders too; a Linux
// folder without its write bit could not be emptied, which is not what players have, so
// folders are left writable there.

#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <system_error>

#include "platform/FileSystem.h"

namespace testsupport {

// True when `path` is now read-only (or, for a folder on Linux, was left as it is).
inline bool makeReadOnly(const std::filesystem::path& path) {
#ifdef _WIN32
    const auto extended = platform::extendedPath(path);
    const DWORD attributes = ::GetFileAttributesW(extended.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           ::SetFileAttributesW(extended.c_str(), attributes | FILE_ATTRIBUTE_READONLY) != 0;
#else
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        return !error;
    }
    using std::filesystem::perms;
    std::filesystem::permissions(path,
                                 perms::owner_write | perms::group_write | perms::others_write,
                                 std::filesystem::perm_options::remove, error);
    return !error;
#endif
}

}  // namespace testsupport
