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
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/SessionLock.h"
#include "platform/System.h"
#include "translation/Payload.h"
#include "translation/PayloadIdentity.h"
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
    // What tells this process apart from a later one with the same id, and whether the
    // process a journal names still runs.
    virtual std::uint64_t ownStartTime();
    virtual platform::ProcessPresence processPresence(std::uint32_t pid, std::uint64_t startTime);

    // The payload's own files: their sizes and CRC-32s from the archive's index (nothing
    // when the archive is refused), and whether a file on the disk is one of them.
    virtual std::optional<PayloadFacts> payloadFacts();
    virtual bool fileMatches(const std::filesystem::path& path, const PayloadFileFacts& facts);

    // Early checks: the room left on the disk of `folder` (nothing when unknown), and the
    // error of creating a file in it.
    virtual std::optional<std::uint64_t> availableSpace(const std::filesystem::path& folder);
    virtual std::error_code probeWritable(const std::filesystem::path& folder);

    // The per-user record of unfinished runs (beside the settings file); empty when the
    // user's data folder is unknown.
    virtual std::filesystem::path runRecordFile();
    // A small text file (a journal, the record): read whole (nothing when missing or
    // unreadable), and replaced at once, flushed (throws on failure).
    virtual std::optional<std::string> readSmallFile(const std::filesystem::path& path);
    virtual void replaceFile(const std::filesystem::path& path, std::string_view text);
    // The entries of a folder, by full path; empty when it cannot be listed.
    virtual std::vector<std::filesystem::path> folderEntries(const std::filesystem::path& folder);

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
