/*
 * Opens regular files for reading and reads from them. openRegularFile hands a checked handle to
 * the caller's NativeFile, which readSome then reads in bounded chunks.
 */
#include "NativeFile.h"

#include <windows.h>

#include <algorithm>

#include "platform/FileSystem.h"

namespace platform::native {

RegularFileReader::OpenStatus openRegularFile(const std::filesystem::path& path, NativeFile& file) {
    using OpenStatus = RegularFileReader::OpenStatus;
    // Folders cannot be opened this way (that needs backup semantics); pipes and devices
    // are refused by their type below.
    UniqueHandle handle(::CreateFileW(extendedPath(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) {
        const DWORD error = ::GetLastError();
        // Only a missing file or folder counts as Missing. Access denied, sharing violations and
        // every other error are Failed.
        return (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
                   ? OpenStatus::Missing
                   : OpenStatus::Failed;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(handle.get()) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandle(handle.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        // `handle` still owns the handle here, so it is closed on return and `file` is left
        // untouched.
        return OpenStatus::Failed;
    }
    file = std::move(handle);
    return OpenStatus::Opened;
}

long long readSome(const NativeFile& file, char* buffer, std::size_t size) {
    DWORD got = 0;
    // ReadFile takes a DWORD count, so each call asks for at most 1 GiB. A 3 GiB buffer then needs
    // at least three calls, and a result of 0 marks end of file.
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!::ReadFile(file.get(), buffer, wanted, &got, nullptr)) {
        return -1;
    }
    return static_cast<long long>(got);
}

}  // namespace platform::native
