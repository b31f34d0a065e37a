#include "platform/DurableFile.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "WideText.h"
#include "platform/FileSystem.h"
#include "platform/System.h"
#include "platform/UniqueHandle.h"

namespace platform {
namespace {

using windows::lastError;

constexpr DWORD kNoAttributes = INVALID_FILE_ATTRIBUTES;

// Every path goes to the system in its extended form, so that deep folders work too.
std::wstring sys(const std::filesystem::path& path) {
    return extendedPath(path).native();
}

bool isReparsePoint(DWORD attributes) {
    return attributes != kNoAttributes && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The one write loop: all of `bytes`, through short writes.
std::error_code writeAll(HANDLE file, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD wrote = 0;
        if (!::WriteFile(file, bytes.data(), chunk, &wrote, nullptr)) {
            return lastError();
        }
        if (wrote == 0) {
            return std::make_error_code(std::errc::io_error);
        }
        bytes = bytes.subspan(wrote);
    }
    return {};
}

// FlushFileBuffers, then CloseHandle; the first error wins and the handle is closed
// either way.
std::error_code flushAndClose(UniqueHandle& file) {
    std::error_code error;
    if (!::FlushFileBuffers(file.get())) {
        error = lastError();
    }
    if (!file.reset() && !error) {
        error = lastError();
    }
    return error;
}

std::filesystem::path folderOf(const std::filesystem::path& path) {
    return path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
}

UniqueHandle createFile(const std::filesystem::path& path, DWORD disposition) {
    return UniqueHandle(::CreateFileW(sys(path).c_str(), GENERIC_WRITE, 0, nullptr, disposition,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Creates a new file beside `target` under a name nobody else uses.
UniqueHandle createTemporaryBeside(const std::filesystem::path& target,
                                   std::filesystem::path& temporary) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::uint64_t random = 0;
        if (!fillRandom({reinterpret_cast<std::uint8_t*>(&random), sizeof random})) {
            return {};
        }
        wchar_t suffix[24];
        std::swprintf(suffix, 24, L".%016llx.tmp", static_cast<unsigned long long>(random));
        temporary = folderOf(target) / (L"." + target.filename().wstring() + suffix);
        UniqueHandle file = createFile(temporary, CREATE_NEW);
        if (file.valid() || ::GetLastError() != ERROR_FILE_EXISTS) {
            return file;
        }
    }
    return {};
}

// Copies `from` to the new file `to` and flushes it.
std::error_code copyFileDurably(const std::filesystem::path& from,
                                const std::filesystem::path& to) {
    if (!::CopyFileW(sys(from).c_str(), sys(to).c_str(), TRUE)) {
        return lastError();
    }
    UniqueHandle copy(::CreateFileW(sys(to).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!copy.valid()) {
        return lastError();
    }
    return flushAndClose(copy);
}

}  // namespace

std::error_code writeFileDurably(const std::filesystem::path& path,
                                 std::span<const std::uint8_t> bytes) {
    // A link (any reparse point) at `path` itself is not followed.
    if (isReparsePoint(::GetFileAttributesW(sys(path).c_str()))) {
        return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    }
    UniqueHandle file = createFile(path, CREATE_ALWAYS);
    if (!file.valid()) {
        return lastError();
    }
    const auto error = writeAll(file.get(), bytes);
    const auto closeError = flushAndClose(file);
    return error ? error : closeError;
}

std::error_code syncFolder(const std::filesystem::path& path) {
    // Renames are written through (MOVEFILE_WRITE_THROUGH); flushing a folder's handle is
    // refused to ordinary users on most file systems, which counts as success.
    UniqueHandle folder(::CreateFileW(sys(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder.valid()) {
        return lastError();
    }
    if (!::FlushFileBuffers(folder.get())) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_INVALID_FUNCTION &&
            error != ERROR_INVALID_HANDLE && error != ERROR_NOT_SUPPORTED) {
            return {static_cast<int>(error), std::system_category()};
        }
    }
    return {};
}

std::error_code moveReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::MoveFileExW(sys(from).c_str(), sys(to).c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return {};
    }
    if (::GetLastError() != ERROR_NOT_SAME_DEVICE) {
        return lastError();
    }
    // Across volumes: copy beside `to`, flush, then rename over it, so `to` is never torn.
    auto temporary = to;
    temporary.replace_filename(L"." + to.filename().wstring() + L".vesk2-move-" +
                               std::to_wstring(::GetCurrentProcessId()));
    ::DeleteFileW(sys(temporary).c_str());
    if (auto error = copyFileDurably(from, temporary)) {
        ::DeleteFileW(sys(temporary).c_str());
        return error;
    }
    if (!::MoveFileExW(sys(temporary).c_str(), sys(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const auto error = lastError();
        ::DeleteFileW(sys(temporary).c_str());
        return error;
    }
    if (!::DeleteFileW(sys(from).c_str())) {
        return lastError();
    }
    return {};
}

std::optional<bool> isSymbolicLink(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(sys(path).c_str());
    if (attributes == kNoAttributes) {
        return std::nullopt;
    }
    // Symbolic links, junctions and mount points alike lead somewhere else.
    return isReparsePoint(attributes);
}

CreateOutcome createNewFile(const std::filesystem::path& path, std::string_view bytes) {
    UniqueHandle file = createFile(path, CREATE_NEW);
    if (!file.valid()) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
            (error == ERROR_ACCESS_DENIED &&
             ::GetFileAttributesW(sys(path).c_str()) != kNoAttributes)) {
            return CreateOutcome::AlreadyExists;  // a folder answers "access denied"
        }
        return CreateOutcome::Failed;
    }
    if (writeAll(file.get(), bytesOf(bytes)) || flushAndClose(file)) {
        return CreateOutcome::Failed;
    }
    return CreateOutcome::Created;
}

bool replaceFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                           unsigned /*newFileMode: Windows files carry no mode bits*/) {
    if (path.empty() || !path.has_filename()) {
        return false;
    }
    std::error_code error;
    std::filesystem::path target = path;
    // Follow a link so that the file it names is replaced rather than the link itself.
    if (isReparsePoint(::GetFileAttributesW(sys(path).c_str()))) {
        target = finalPath(path, error);
        if (error) {
            return false;
        }
    }

    const DWORD existing = ::GetFileAttributesW(sys(target).c_str());
    if (existing != kNoAttributes) {
        // A folder, or a file the user marked read-only, is refused as an editor would.
        if ((existing & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
            return false;
        }
    } else if (const DWORD why = ::GetLastError();
               why != ERROR_FILE_NOT_FOUND && why != ERROR_PATH_NOT_FOUND) {
        return false;
    }

    std::filesystem::path temporary;
    UniqueHandle file = createTemporaryBeside(target, temporary);
    if (!file.valid()) {
        return false;
    }
    const bool written = !writeAll(file.get(), bytesOf(bytes)) && !flushAndClose(file);
    // ReplaceFileW keeps the replaced file's attributes and security; a new file is
    // renamed into place.
    const bool placed =
        written && (existing != kNoAttributes
                        ? ::ReplaceFileW(sys(target).c_str(), sys(temporary).c_str(), nullptr,
                                         REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0
                        : ::MoveFileExW(sys(temporary).c_str(), sys(target).c_str(),
                                        MOVEFILE_WRITE_THROUGH) != 0);
    if (!placed) {
        file.reset();
        ::DeleteFileW(sys(temporary).c_str());
        return false;
    }
    syncFolder(folderOf(target));  // best effort: the data itself is safe already
    return true;
}

}  // namespace platform
