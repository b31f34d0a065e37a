// The payload archive reader with any bytes as the 7z archive.
//
// Oracle: an accepted archive yields both payload files, neither empty nor over the size
// limit.

#include <cstddef>
#include <cstdint>
#include <span>

#include "Check.h"
#include "translation/Payload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    translation::PayloadData payload;
    if (!translation::extractPayload(std::span<const std::uint8_t>(data, size), payload)) {
        return 0;
    }
    for (const auto& file : payload) {
        FUZZ_CHECK(!file.empty());
        FUZZ_CHECK(file.size() <= translation::kMaxPayloadFileSize);
    }
    return 0;
}
