#include "platform/FileSystem.h"

#include <windows.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "WideText.h"
#include "platform/UniqueHandle.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

using windows::lastError;

constexpr std::wstring_view kExtendedPrefix = L"\\\\?\\";
constexpr std::wstring_view kExtendedSharePrefix = L"\\\\?\\UNC\\";

bool isSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

bool isAsciiLetter(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// "C:\..." or "C:/...": a drive with its root folder.
bool isDrivePath(std::wstring_view text) {
    return text.size() >= 3 && isAsciiLetter(text[0]) && text[1] == L':' && isSeparator(text[2]);
}

// "\\?\...", "\\.\..." (and the same with "/"), or the object manager's "\??\...": forms
// that the system takes as they stand.
bool isDeviceForm(std::wstring_view text) {
    if (text.size() >= 4 && isSeparator(text[0]) && isSeparator(text[1]) &&
        (text[2] == L'?' || text[2] == L'.') && isSeparator(text[3])) {
        return true;
    }
    return text.starts_with(L"\\??\\");
}

// "\\server\share...": a network share (the device forms excluded by the caller).
bool isSharePath(std::wstring_view text) {
    return text.size() >= 3 && isSeparator(text[0]) && isSeparator(text[1]) &&
           !isSeparator(text[2]);
}

bool endsWithSeparator(std::wstring_view text) {
    return !text.empty() && isSeparator(text.back());
}

// The errors that mean "nothing is there" rather than "cannot be told".
bool meansMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_INVALID_DRIVE || error == ERROR_BAD_NETPATH ||
           error == ERROR_BAD_NET_NAME || error == ERROR_INVALID_NAME;
}

struct Status {
    bool found = false;
    DWORD attributes = 0;
    ULONGLONG size = 0;

    bool isFolder() const { return found && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
};

ULONGLONG sizeOf(DWORD high, DWORD low) {
    return (static_cast<ULONGLONG>(high) << 32) | low;
}

// What is at `path`, links followed: for a reparse point, what opening it reaches.
Status statusOf(const fs::path& path, std::error_code& error) {
    error.clear();
    const fs::path extended = extendedPath(path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(extended.c_str(), GetFileExInfoStandard, &data)) {
        if (!meansMissing(::GetLastError())) {
            error = lastError();
        }
        return {};
    }
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return {true, data.dwFileAttributes, sizeOf(data.nFileSizeHigh, data.nFileSizeLow)};
    }
    UniqueHandle target(::CreateFileW(extended.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!target.valid() || !::GetFileInformationByHandle(target.get(), &info)) {
        if (!meansMissing(::GetLastError())) {  // a dangling link counts as nothing
            error = lastError();
        }
        return {};
    }
    return {true, info.dwFileAttributes, sizeOf(info.nFileSizeHigh, info.nFileSizeLow)};
}

// The attributes that SetFileAttributesW takes, from those a file has.
DWORD settableAttributes(DWORD attributes) {
    constexpr DWORD kSettable = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE |
                                FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_TEMPORARY;
    const DWORD kept = attributes & kSettable;
    return kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL;
}

// Removes the one entry `extended` (a file, a link or an empty folder) whose own attributes
// are `attributes`. Windows refuses to delete what carries the read-only attribute, so it
// is cleared first, and put back if the entry stays.
std::error_code removeEntry(const std::wstring& extended, DWORD attributes) {
    const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (readOnly) {
        ::SetFileAttributesW(extended.c_str(),
                             settableAttributes(attributes & ~FILE_ATTRIBUTE_READONLY));
    }
    const bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                             ? ::RemoveDirectoryW(extended.c_str()) != 0
                             : ::DeleteFileW(extended.c_str()) != 0;
    if (removed) {
        return {};
    }
    const DWORD why = ::GetLastError();
    if (meansMissing(why)) {
        return {};  // gone meanwhile
    }
    if (readOnly) {
        ::SetFileAttributesW(extended.c_str(), settableAttributes(attributes));
    }
    return {static_cast<int>(why), std::system_category()};
}

struct Entry {
    std::wstring name;
    DWORD attributes;
};

// The entries of the folder `extended`, without "." and "..".
std::vector<Entry> entriesOf(const std::wstring& extended, std::error_code& error) {
    error.clear();
    std::wstring pattern = extended;
    if (!endsWithSeparator(pattern)) {
        pattern += L'\\';
    }
    pattern += L'*';
    WIN32_FIND_DATAW data{};
    HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                     nullptr, FIND_FIRST_EX_LARGE_FETCH);
    std::vector<Entry> entries;
    if (find == INVALID_HANDLE_VALUE) {
        if (::GetLastError() != ERROR_FILE_NOT_FOUND) {  // no entry at all: a drive's empty root
            error = lastError();
        }
        return entries;
    }
    do {
        const std::wstring_view name = data.cFileName;
        if (name != L"." && name != L"..") {
            entries.push_back({std::wstring(name), data.dwFileAttributes});
        }
    } while (::FindNextFileW(find, &data));
    if (::GetLastError() != ERROR_NO_MORE_FILES) {
        error = lastError();
    }
    ::FindClose(find);
    return entries;
}

std::error_code removeTreeAt(const std::wstring& extended, DWORD attributes) {
    std::error_code first;
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (folder && !link) {
        const auto entries = entriesOf(extended, first);
        const std::wstring base = endsWithSeparator(extended) ? extended : extended + L'\\';
        for (const auto& entry : entries) {
            const auto error = removeTreeAt(base + entry.name, entry.attributes);
            if (error && !first) {
                first = error;
            }
        }
    }
    const auto error = removeEntry(extended, attributes);
    return first ? first : error;
}

// Runs `remove` on the extended form of `path` and the entry's own attributes: a link at
// `path` is removed, never followed. A missing path is no error.
template <typename Remove>
std::error_code removeWithOwnAttributes(const fs::path& path, Remove remove) {
    const std::wstring extended = extendedPath(path).native();
    const DWORD attributes = ::GetFileAttributesW(extended.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return meansMissing(::GetLastError()) ? std::error_code() : lastError();
    }
    return remove(extended, attributes);
}

}  // namespace

fs::path extendedPath(const fs::path& path) {
    const std::wstring& text = path.native();
    if (isDeviceForm(text)) {
        return path;
    }
    const bool drive = isDrivePath(text);
    if (!drive && !isSharePath(text)) {
        return path;  // relative: only the plain form can say relative to what
    }
    // The extended form switches off the system's clean-up of the path, so it is done
    // here by the function that does it for the plain form ("/" to "\", runs of
    // separators, "." and "..", trailing dots and spaces of names); it takes any length.
    std::wstring full(text.size() + 1, L'\0');
    for (;;) {
        const DWORD length =
            ::GetFullPathNameW(text.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) {
            return path;
        }
        if (length < full.size()) {
            full.resize(length);
            break;
        }
        full.resize(length);  // too small: `length` counts the terminating NUL
    }
    if (drive) {
        return std::wstring(kExtendedPrefix) + full;
    }
    return std::wstring(kExtendedSharePrefix) + full.substr(2);
}

bool exists(const fs::path& path, std::error_code& error) {
    return statusOf(path, error).found;
}

bool isRegularFile(const fs::path& path, std::error_code& error) {
    const Status status = statusOf(path, error);
    return status.found && !status.isFolder();
}

bool isFolder(const fs::path& path, std::error_code& error) {
    return statusOf(path, error).isFolder();
}

std::vector<fs::path> folderEntries(const fs::path& path, std::error_code& error) {
    std::vector<fs::path> names;
    for (auto& entry : entriesOf(extendedPath(path).native(), error)) {
        names.emplace_back(std::move(entry.name));
    }
    if (error) {
        names.clear();
    }
    return names;
}

bool isEmpty(const fs::path& path, std::error_code& error) {
    const Status status = statusOf(path, error);
    if (error) {
        return false;
    }
    if (!status.found) {
        error = std::make_error_code(std::errc::no_such_file_or_directory);
        return false;
    }
    if (!status.isFolder()) {
        return status.size == 0;
    }
    return entriesOf(extendedPath(path).native(), error).empty() && !error;
}

bool createFolder(const fs::path& path, std::error_code& error) {
    error.clear();
    if (::CreateDirectoryW(extendedPath(path).c_str(), nullptr)) {
        return true;
    }
    const DWORD why = ::GetLastError();
    if (why == ERROR_ALREADY_EXISTS) {
        // A folder that is there already is no error; a file in its place is.
        if (statusOf(path, error).isFolder() || error) {
            return false;
        }
        error = std::make_error_code(std::errc::file_exists);
        return false;
    }
    error = {static_cast<int>(why), std::system_category()};
    return false;
}

void createFolders(const fs::path& path, std::error_code& error) {
    error.clear();
    if (path.empty()) {
        error = std::make_error_code(std::errc::no_such_file_or_directory);
        return;
    }
    // Up to the first folder that exists, then down again creating each one.
    std::vector<fs::path> missing;
    for (fs::path current = path;;) {
        const Status status = statusOf(current, error);
        if (error) {
            return;
        }
        if (status.found) {
            if (!status.isFolder()) {
                error = std::make_error_code(std::errc::not_a_directory);
                return;
            }
            break;
        }
        missing.push_back(current);
        fs::path parent = current.parent_path();
        if (parent.empty() || parent == current) {
            break;  // nothing above: creating it says why it cannot be
        }
        current = std::move(parent);
    }
    for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
        createFolder(*folder, error);
        if (error) {
            return;
        }
    }
}

std::error_code removeFile(const fs::path& path) {
    return removeWithOwnAttributes(path, removeEntry);
}

std::error_code removeTree(const fs::path& path) {
    return removeWithOwnAttributes(path, removeTreeAt);
}

fs::path finalPath(const fs::path& path, std::error_code& error) {
    error.clear();
    // Opening follows every link on the way (symbolic links, junctions, mount points); the
    // handle then knows the path it really reached.
    UniqueHandle handle(::CreateFileW(extendedPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle.valid()) {
        error = lastError();
        return {};
    }
    // Room for the longest path there is: Wine answers a buffer that is too small with an
    // error rather than the size it needs.
    constexpr DWORD kLongestPath = 32768;
    std::wstring text(kLongestPath, L'\0');
    const DWORD length = ::GetFinalPathNameByHandleW(handle.get(), text.data(), kLongestPath,
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= kLongestPath) {
        error = length == 0 ? lastError() : std::make_error_code(std::errc::filename_too_long);
        return {};
    }
    text.resize(length);
    // The answer is in the extended form; shown and saved is the plain one.
    if (text.starts_with(kExtendedSharePrefix)) {
        text = L"\\\\" + text.substr(kExtendedSharePrefix.size());
    } else if (text.starts_with(kExtendedPrefix)) {
        text.erase(0, kExtendedPrefix.size());
    }
    // No trailing separator, but for a drive's root ("C:\").
    if (text.size() > 3 && endsWithSeparator(text)) {
        text.pop_back();
    }
    return text;
}

FileErrorKind fileErrorKind(const std::error_code& error) {
    if (error.category() == std::system_category()) {
        switch (error.value()) {
            case ERROR_DISK_FULL:
            case ERROR_HANDLE_DISK_FULL:
                return FileErrorKind::NoSpace;
            case ERROR_ACCESS_DENIED:
            case ERROR_WRITE_PROTECT:
            case ERROR_PRIVILEGE_NOT_HELD:
                return FileErrorKind::NoPermission;
            case ERROR_SHARING_VIOLATION:
            case ERROR_LOCK_VIOLATION:
            case ERROR_USER_MAPPED_FILE:
                return FileErrorKind::InUse;
            default:
                return FileErrorKind::Other;
        }
    }
    if (error == std::errc::no_space_on_device) {
        return FileErrorKind::NoSpace;
    }
    if (error == std::errc::permission_denied || error == std::errc::read_only_file_system ||
        error == std::errc::operation_not_permitted) {
        return FileErrorKind::NoPermission;
    }
    if (error == std::errc::device_or_resource_busy || error == std::errc::text_file_busy) {
        return FileErrorKind::InUse;
    }
    return FileErrorKind::Other;
}

std::optional<std::uint64_t> availableSpace(const fs::path& folder) {
    std::wstring text = extendedPath(folder).native();
    if (!endsWithSeparator(text)) {
        text += L'\\';
    }
    ULARGE_INTEGER available{};
    if (!::GetDiskFreeSpaceExW(text.c_str(), &available, nullptr, nullptr)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(available.QuadPart);
}

std::error_code probeWritable(const fs::path& folder) {
    const fs::path probe =
        folder / (L".vesk2-write-probe-" + std::to_wstring(::GetCurrentProcessId()));
    // Removed by the system when the handle closes, even if this process is killed first.
    UniqueHandle file(::CreateFileW(extendedPath(probe).c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                                    CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!file.valid()) {
        return lastError();
    }
    return {};
}

}  // namespace platform
