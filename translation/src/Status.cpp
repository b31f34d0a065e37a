/*
 * Checks whether a game folder already holds the payload files. statusStamp records each payload
 * file's size and write time, quickStatus uses those stamps to answer "no" early, and isTranslated
 * compares every file with the payload's facts. checkStatus brackets the full comparison between
 * two stamps, so a caller can tell whether the files changed while they were being read.
 */
#include "translation/Status.h"

#include <system_error>

#include "platform/FileSystem.h"
#include "translation/GameFolder.h"

namespace fs = std::filesystem;

namespace translation {

StatusStamp statusStamp(const fs::path& gameFolder) {
    StatusStamp stamp;
    // A relative folder gets the stamp exactly as it was default-constructed, without touching the
    // disk.
    if (!isAbsolutePath(gameFolder)) {
        return stamp;
    }
    for (std::size_t i = 0; i < kPayloadFileCount; ++i) {
        const fs::path file = platform::extendedPath(gameFolder / payloadFiles[i].relativePath());
        std::error_code error;
        const fs::file_status status = fs::status(file, error);
        // A missing file, a folder or any error leaves that file's slot as it was
        // default-constructed.
        if (error || !fs::is_regular_file(status)) {
            continue;
        }
        const std::uintmax_t size = fs::file_size(file, error);
        if (error) {
            continue;
        }
        const fs::file_time_type modified = fs::last_write_time(file, error);
        if (error) {
            continue;
        }
        stamp[i] = {true, static_cast<std::uint64_t>(size), modified};
    }
    return stamp;
}

std::optional<bool> quickStatus(const fs::path& gameFolder, const StatusStamp& stamp,
                                const PayloadFacts& facts) {
    if (!isAbsolutePath(gameFolder)) {
        return false;
    }
    for (std::size_t i = 0; i < kPayloadFileCount; ++i) {
        // A wrong size settles "not translated" without reading content. Matching sizes settle
        // nothing, hence nullopt: only the full comparison decides.
        if (!stamp[i].regular || stamp[i].size != facts[i].size) {
            return false;
        }
    }
    return std::nullopt;
}

bool isTranslated(const fs::path& gameFolder, const PayloadFacts& facts) {
    if (!isAbsolutePath(gameFolder)) {
        return false;
    }
    for (std::size_t i = 0; i < kPayloadFileCount; ++i) {
        if (!fileMatches(gameFolder / payloadFiles[i].relativePath(), facts[i])) {
            return false;
        }
    }
    return true;
}

bool isTranslated(const fs::path& gameFolder) {
    const auto& facts = embeddedPayloadFacts();
    // Without embedded facts there is nothing to compare against, so the answer is false.
    return facts && isTranslated(gameFolder, *facts);
}

StatusAnswer checkStatus(const fs::path& gameFolder, const PayloadFacts& facts) {
    StatusAnswer answer;
    answer.gameFolder = gameFolder;
    answer.stamp = statusStamp(gameFolder);
    answer.translated = isTranslated(gameFolder, facts);
    // A second stamp that differs from the first means a file changed during the check, so
    // `translated` may describe neither state.
    answer.stable = statusStamp(gameFolder) == answer.stamp;
    return answer;
}

}  // namespace translation
