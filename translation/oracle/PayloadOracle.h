#pragma once

// The judge that tests, fuzz programs and benchmarks hold the payload reader to (Linux
// only; never part of the program): what it must give for an archive, found by other
// readers than its own decoders.
//
// The reader's checks that need no decoding come first (strict::plan: the 7z index, the
// entry rules, the LZMA2 chunk layout), since libarchive and 7zz take much that the reader
// refuses on purpose (gaps, trailing bytes, names beyond ASCII, files without a CRC). What
// passes them is decoded by libarchive, reading every entry and every payload file's
// data. Where libarchive 3.6.2 is known to decode a valid archive wrongly, `7zz x` decides
// instead (see PayloadOracle.cpp).

#include <cstdint>
#include <span>
#include <string>

#include "translation/Payload.h"

namespace translation::oracle {

// The verdict and bytes the payload reader must give for `archive`. On refusal, `why`
// (when given) receives the broken rule or the judge's words.
bool extract(std::span<const std::uint8_t> archive, PayloadData& data, std::string* why = nullptr);

// libarchive's verdict and bytes alone, after the same checks, whatever the archive's
// shape (for the benchmark, which measures libarchive on the shipped archive).
bool extractWithLibarchive(std::span<const std::uint8_t> archive, PayloadData& data,
                           std::string* why = nullptr);

}  // namespace translation::oracle
