#pragma once

// The payload reader without its block decoder: libarchive alone decodes. For tests and
// the fuzz program, which hold the block path to the same verdicts and bytes.

#include <cstdint>
#include <span>

#include "translation/Payload.h"

namespace translation::detail {

bool extractPayloadWithLibarchive(std::span<const std::uint8_t> archive, PayloadData& data);

}  // namespace translation::detail
