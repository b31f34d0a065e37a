#pragma once

// The payload reader without its block decoder: after the strict reader's checks that need
// no decoding (which the whole libarchive path makes), libarchive alone decodes. For tests
// and the fuzz programs, which hold the block path and the strict reader to the same
// verdicts and bytes.

#include <cstdint>
#include <span>

#include "translation/Payload.h"

namespace translation::detail {

bool extractPayloadWithLibarchive(std::span<const std::uint8_t> archive, PayloadData& data);

}  // namespace translation::detail
