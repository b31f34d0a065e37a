// The strict payload reader (our own 7z index and decoders) against the payload oracle
// (PayloadOracle.h: libarchive, or 7zz where libarchive 3.6.2 is known to be wrong), with
// any bytes as the 7z archive.
//
// Oracle: both give the same verdict, and an accepted archive the same bytes. The oracle
// makes the strict reader's checks that need no decoding first, so what this holds is that
// everything those checks let through is decoded, refused or accepted by our decoders
// exactly as libarchive (and liblzma) or 7zz decide.
//
// Each input is also run with the CRCs of its signature header and its header renewed, so
// that mutations of a plain header reach the header readers instead of failing the CRC.
//
// regressions/huge-dictionary-in-packed-header.7z: a packed header whose LZMA coder declares
// a 2 GiB dictionary; libarchive allocated it (which under the sanitizer took longer than
// the time limit). Both readers now refuse any header dictionary beyond 64 MiB.
// regressions/folder-name-beyond-ascii.7z: a folder entry named with U+0080, which the
// strict reader took and libarchive (in the C locale) refused. The oracle now has
// libarchive read names in a UTF-8 locale; a folder entry is ignored whatever its name.
//
// As in the payload_archive program, allocations that fail return null rather than stop
// the program: the 7z decoder in libarchive sizes tables from the header.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "Check.h"
#include "Crc32.h"
#include "PayloadOracle.h"
#include "StrictPayload.h"
#include "translation/Payload.h"

extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}

namespace {

void compareReaders(std::span<const std::uint8_t> archive) {
    translation::PayloadData strict;
    const bool accepted = translation::strict::extract(archive, strict, false);
    translation::PayloadData reference;
    FUZZ_CHECK(translation::oracle::extract(archive, reference) == accepted);
    if (!accepted) {
        return;
    }
    FUZZ_CHECK(strict == reference);
    for (const auto& file : strict) {
        FUZZ_CHECK(!file.empty());
        FUZZ_CHECK(file.size() <= translation::kMaxPayloadFileSize);
    }
}

// `archive` with the start header's CRC and the header's CRC made to match; empty when the
// header's place does not lie inside the archive.
std::vector<std::uint8_t> withRenewedCrcs(std::span<const std::uint8_t> archive) {
    if (archive.size() < 32) {
        return {};
    }
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::memcpy(&offset, archive.data() + 12, 8);
    std::memcpy(&size, archive.data() + 20, 8);
    const std::size_t room = archive.size() - 32;
    if (offset > room || size > room - offset) {
        return {};
    }
    std::vector<std::uint8_t> renewed(archive.begin(), archive.end());
    const std::uint32_t headerCrc =
        translation::crc32(std::span<const std::uint8_t>(renewed).subspan(
            32 + static_cast<std::size_t>(offset), static_cast<std::size_t>(size)));
    std::memcpy(renewed.data() + 28, &headerCrc, 4);
    const std::uint32_t startCrc =
        translation::crc32(std::span<const std::uint8_t>(renewed).subspan(12, 20));
    std::memcpy(renewed.data() + 8, &startCrc, 4);
    return renewed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> archive(data, size);
    compareReaders(archive);
    const auto renewed = withRenewedCrcs(archive);
    if (!renewed.empty() && !std::equal(renewed.begin(), renewed.end(), archive.begin())) {
        compareReaders(renewed);
    }
    return 0;
}
