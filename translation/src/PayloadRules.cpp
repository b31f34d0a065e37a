#include "PayloadRules.h"

namespace translation {

std::optional<std::size_t> PayloadEntryRules::admitFile(std::string_view name, std::uint64_t size,
                                                        std::string& why) {
    std::size_t index = 0;
    while (index < kPayloadFileCount && !payloadNameMatches(name, index)) {
        ++index;
    }
    if (index == kPayloadFileCount) {
        why = "it holds a file that is no payload file: " + std::string(name);
        return std::nullopt;
    }
    if (found_[index]) {
        why = "it holds a payload file twice: " + std::string(name);
        return std::nullopt;
    }
    if (size == 0) {
        why = "a payload file is empty: " + std::string(name);
        return std::nullopt;
    }
    if (size > kMaxPayloadFileSize) {
        why = "a payload file is larger than 256 MiB: " + std::string(name);
        return std::nullopt;
    }
    found_[index] = true;
    return index;
}

bool PayloadEntryRules::complete(std::string& why) const {
    for (std::size_t index = 0; index < kPayloadFileCount; ++index) {
        if (!found_[index]) {
            why = "a payload file is missing: " + std::string(payloadFiles[index].path);
            return false;
        }
    }
    return true;
}

}  // namespace translation
