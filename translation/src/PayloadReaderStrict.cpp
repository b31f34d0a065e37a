// The payload reader where the build has no libarchive: the strict reader alone decides
// (StrictPayload.h).

#include "StrictPayload.h"
#include "translation/Payload.h"

namespace translation {

bool extractPayload(std::span<const std::uint8_t> archive, PayloadData& data) {
    return strict::extract(archive, data, false);
}

bool extractPayload(PayloadData& data) {
    return strict::extract(embeddedPayloadArchive(), data, true);
}

std::string payloadRefusalReason(std::span<const std::uint8_t> archive) {
    PayloadData data;
    std::string why;
    if (strict::extract(archive, data, false, &why)) {
        return {};
    }
    return why.empty() ? "the archive is refused" : why;
}

}  // namespace translation
