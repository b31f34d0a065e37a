// The payload reader: the project's own 7z reader (StrictPayload.h), the same on every
// platform.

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
    // Every refusal names its rule; this stands only for a reader that forgot to.
    return why.empty() ? "the archive is refused" : why;
}

}  // namespace translation
