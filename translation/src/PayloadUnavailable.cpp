// Builds without an archive reader: the payload can never be decoded, so every install
// ends in its decoding failure.

#include "translation/Payload.h"

namespace translation {

bool extractPayload(std::span<const std::uint8_t>, PayloadData&) {
    return false;
}

bool extractPayload(PayloadData& data) {
    return extractPayload(embeddedPayloadArchive(), data);
}

}  // namespace translation
