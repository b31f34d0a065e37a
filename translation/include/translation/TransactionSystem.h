#pragma once

// Everything the install and restore transaction asks of the outside world, as one
// replaceable object. The real one (TransactionSystem itself) talks to the system; tests
// derive from it to make any single step fail and then check what the transaction left
// behind.
//
// Main-path operations throw (std::filesystem::filesystem_error) when they fail; the
// undo and clean-up operations return an error code and never throw.

#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>

#include "platform/SessionLock.h"
#include "translation/Payload.h"
#include "translation/Result.h"

namespace translation {

// The operation lock's name: the file name of its lock in the session's runtime folder.
inline constexpr std::string_view kOperationLockName = "Vesk2Translate-PatchOperation";

class TransactionSystem {
public:
    virtual ~TransactionSystem() = default;

    // Sources and guards.
    virtual Result checkGameProcess();
    virtual bool extractPayload(PayloadData& data);
    virtual platform::SessionLock::Attempt tryOperationLock();
    virtual std::uint32_t processId();
    virtual std::uint64_t tickCountMs();

    // Queries. hasNoReparsePoint never throws; the others throw when the file system
    // cannot answer.
    virtual bool hasNoReparsePoint(const std::filesystem::path& path);
    virtual bool exists(const std::filesystem::path& path);
    virtual bool isRegularFile(const std::filesystem::path& path);

    // Main-path changes; each throws on failure.
    // Creates the one folder `path`; false when it already existed as a folder.
    virtual bool createFolder(const std::filesystem::path& path);
    virtual void createFolders(const std::filesystem::path& path);
    // Writes and flushes a whole file (create or truncate).
    virtual void writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
    // Renames a file over whatever file is at `to`; copies across file systems.
    virtual void moveReplacing(const std::filesystem::path& from, const std::filesystem::path& to);
    virtual void syncFolder(const std::filesystem::path& path);

    // Undo and clean-up.
    virtual std::error_code removeFile(const std::filesystem::path& path) noexcept;
    virtual std::error_code moveBack(const std::filesystem::path& from,
                                     const std::filesystem::path& to) noexcept;
    virtual std::error_code removeAll(const std::filesystem::path& path) noexcept;
};

}  // namespace translation
