#include "translation/PayloadIdentity.h"

#include <string_view>
#include <system_error>

#include "Crc32.h"
#include "StrictPayload.h"
#include "platform/FileSystem.h"
#include "platform/RegularFileReader.h"

namespace translation {
namespace {

std::optional<PayloadFileFacts> readFacts(const std::filesystem::path& path,
                                          std::optional<std::uint64_t> expectedSize) {
    platform::RegularFileReader reader;
    if (reader.open(path) != platform::RegularFileReader::OpenStatus::Opened) {
        return std::nullopt;
    }
    if (expectedSize) {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(platform::extendedPath(path), error);
        if (error || size != *expectedSize) {
            return PayloadFileFacts{error ? 0 : static_cast<std::uint64_t>(size), 0};
        }
    }
    PayloadFileFacts facts;
    std::string_view chunk;
    while (reader.readChunk(chunk)) {
        facts.size += chunk.size();
        facts.crc32 =
            crc32({reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()}, facts.crc32);
    }
    if (reader.failed()) {
        return std::nullopt;
    }
    return facts;
}

}  // namespace

std::optional<PayloadFacts> payloadFacts(std::span<const std::uint8_t> archive) {
    const auto plan = strict::plan(archive);
    if (!plan) {
        return std::nullopt;
    }
    PayloadFacts facts;
    for (std::size_t i = 0; i < kPayloadFileCount; ++i) {
        const auto& entry = plan->index.entries[plan->entry[i]];
        facts[i] = {entry.size, entry.crc};
    }
    return facts;
}

const std::optional<PayloadFacts>& embeddedPayloadFacts() {
    static const std::optional<PayloadFacts> facts = payloadFacts(embeddedPayloadArchive());
    return facts;
}

PayloadFileFacts factsOf(std::span<const std::uint8_t> bytes) {
    return {bytes.size(), crc32(bytes)};
}

std::optional<PayloadFileFacts> fileFacts(const std::filesystem::path& path) {
    return readFacts(path, std::nullopt);
}

bool fileMatches(const std::filesystem::path& path, const PayloadFileFacts& facts) {
    const auto found = readFacts(path, facts.size);
    return found && *found == facts;
}

}  // namespace translation
