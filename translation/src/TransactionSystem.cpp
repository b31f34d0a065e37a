#include "translation/TransactionSystem.h"

#include "platform/DurableFile.h"
#include "platform/FileSystem.h"
#include "platform/System.h"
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
