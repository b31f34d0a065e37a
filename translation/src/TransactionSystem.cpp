#include "translation/TransactionSystem.h"

#include "platform/DurableFile.h"
#include "platform/FileSystem.h"
#include "platform/RegularFileReader.h"
#include "platform/System.h"
#include "platform/UserFolders.h"
#include "translation/ProcessGuard.h"
#include "translation/Transaction.h"

namespace fs = std::filesystem;

namespace translation {
namespace {

void throwIf(const std::error_code& error, const char* what, const fs::path& path) {
    if (error) {
        throw fs::filesystem_error(what, path, error);
    }
}

}  // namespace

Result TransactionSystem::checkGameProcess() {
    return translation::checkGameProcess();
}

bool TransactionSystem::extractPayload(PayloadData& data) {
    return translation::extractPayload(data);
}

platform::SessionLock::Attempt TransactionSystem::tryOperationLock() {
    return platform::SessionLock::tryAcquire(kOperationLockName);
}

std::uint32_t TransactionSystem::processId() {
    return platform::processId();
}

std::uint64_t TransactionSystem::tickCountMs() {
    return platform::tickCountMs();
}

std::uint64_t TransactionSystem::ownStartTime() {
    return platform::ownStartTime();
}

platform::ProcessPresence TransactionSystem::processPresence(std::uint32_t pid,
                                                             std::uint64_t startTime) {
    return platform::processPresence(pid, startTime);
}

std::optional<PayloadFacts> TransactionSystem::payloadFacts() {
    return embeddedPayloadFacts();
}

bool TransactionSystem::fileMatches(const fs::path& path, const PayloadFileFacts& facts) {
    return translation::fileMatches(path, facts);
}

std::optional<std::uint64_t> TransactionSystem::availableSpace(const fs::path& folder) {
    return platform::availableSpace(folder);
}

std::error_code TransactionSystem::probeWritable(const fs::path& folder) {
    return platform::probeWritable(folder);
}

fs::path TransactionSystem::runRecordFile() {
    const fs::path folder = platform::localDataFolder();
    return folder.empty() ? fs::path() : folder / "VESK2" / "unfinished-runs.txt";
}

std::optional<std::string> TransactionSystem::readSmallFile(const fs::path& path) {
    constexpr std::size_t kLimit = 1024 * 1024;
    platform::RegularFileReader reader;
    std::string text;
    if (reader.open(path) != platform::RegularFileReader::OpenStatus::Opened ||
        !reader.readAll(text, kLimit)) {
        return std::nullopt;
    }
    return text;
}

void TransactionSystem::replaceFile(const fs::path& path, std::string_view text) {
    if (!platform::replaceFileAtomically(path, text)) {
        throw fs::filesystem_error("cannot write", path, std::make_error_code(std::errc::io_error));
    }
}

std::vector<fs::path> TransactionSystem::folderEntries(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator it(platform::extendedPath(folder), error), end; !error && it != end;
         it.increment(error)) {
        entries.push_back(folder / it->path().filename());
    }
    return entries;
}

bool TransactionSystem::hasNoReparsePoint(const fs::path& path) {
    return translation::hasNoReparsePoint(path);
}

bool TransactionSystem::exists(const fs::path& path) {
    std::error_code error;
    const bool found = platform::exists(path, error);
    throwIf(error, "cannot examine", path);
    return found;
}

bool TransactionSystem::isRegularFile(const fs::path& path) {
    std::error_code error;
    const bool file = platform::isRegularFile(path, error);
    throwIf(error, "cannot examine", path);
    return file;
}

bool TransactionSystem::createFolder(const fs::path& path) {
    std::error_code error;
    const bool created = platform::createFolder(path, error);
    throwIf(error, "cannot create", path);
    return created;
}

void TransactionSystem::createFolders(const fs::path& path) {
    std::error_code error;
    platform::createFolders(path, error);
    throwIf(error, "cannot create", path);
}

void TransactionSystem::writeFile(const fs::path& path, std::span<const std::uint8_t> bytes) {
    throwIf(platform::writeFileDurably(path, bytes), "cannot write", path);
}

void TransactionSystem::moveReplacing(const fs::path& from, const fs::path& to) {
    throwIf(platform::moveReplacing(from, to), "cannot move", from);
}

void TransactionSystem::syncFolder(const fs::path& path) {
    throwIf(platform::syncFolder(path), "cannot flush", path);
}

std::error_code TransactionSystem::removeFile(const fs::path& path) noexcept {
    try {
        return platform::removeFile(path);
    } catch (...) {
        return std::make_error_code(std::errc::not_enough_memory);
    }
}

std::error_code TransactionSystem::moveBack(const fs::path& from, const fs::path& to) noexcept {
    try {
        return platform::moveReplacing(from, to);
    } catch (...) {
        return std::make_error_code(std::errc::not_enough_memory);
    }
}

std::error_code TransactionSystem::removeAll(const fs::path& path) noexcept {
    try {
        // Read-only files included: a displaced original often carries that attribute.
        return platform::removeTree(path);
    } catch (...) {
        return std::make_error_code(std::errc::not_enough_memory);
    }
}

}  // namespace translation
