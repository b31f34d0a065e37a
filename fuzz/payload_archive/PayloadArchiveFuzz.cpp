// The payload archive reader with any bytes as the 7z archive, through the program's own
// entry points.
//
// Oracles: an accepted archive yields both payload files, neither empty nor over the size
// limit; a refused one gets a reason that names its rule; and the verdict and bytes are
// those of the payload oracle (PayloadOracle.h: libarchive, or 7zz where libarchive 3.6.2
// is known to be wrong).
//
// libarchive's 7z decoder trusts sizes in the archive's headers when it allocates its
// tables; for an impossible size the allocation fails and the decoder reports a damaged
// archive. The sanitizer's allocator would stop the program there instead, so this program
// lets it fail as the C library does (see regressions/impossible-allocation-in-header.7z).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "Check.h"
#include "PayloadOracle.h"
#include "translation/Payload.h"

extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> archive(data, size);
    translation::PayloadData payload;
    const bool accepted = translation::extractPayload(archive, payload);
    const std::string reason = translation::payloadRefusalReason(archive);
    FUZZ_CHECK(reason.empty() == accepted);
    FUZZ_CHECK(reason != "the archive is refused");
    translation::PayloadData reference;
    FUZZ_CHECK(translation::oracle::extract(archive, reference) == accepted);
    if (!accepted) {
        return 0;
    }
    FUZZ_CHECK(payload == reference);
    for (const auto& file : payload) {
        FUZZ_CHECK(!file.empty());
        FUZZ_CHECK(file.size() <= translation::kMaxPayloadFileSize);
    }
    return 0;
}
