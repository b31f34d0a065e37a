// The strict payload reader (our own 7z index and decoders, as on a platform without
// libarchive) against the libarchive path, with any bytes as the 7z archive.
//
// Oracle: both give the same verdict, and an accepted archive the same bytes. The
// libarchive path makes the strict reader's checks that need no decoding first, so what
// this holds is that everything those checks let through is decoded, refused or accepted
// by our decoders exactly as libarchive (and liblzma) decide.
//
// As in the payload_archive program, allocations that fail return null rather than stop
// the program: the 7z decoder in libarchive sizes tables from the header.

#include <cstddef>
#include <cstdint>
#include <span>

#include "Check.h"
#include "PayloadReaderDetail.h"
#include "StrictPayload.h"
#include "translation/Payload.h"

extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> archive(data, size);
    translation::PayloadData strict;
    const bool accepted = translation::strict::extract(archive, strict, false);
    translation::PayloadData reference;
    FUZZ_CHECK(translation::detail::extractPayloadWithLibarchive(archive, reference) == accepted);
    if (!accepted) {
        return 0;
    }
    FUZZ_CHECK(strict == reference);
    for (const auto& file : strict) {
        FUZZ_CHECK(!file.empty());
        FUZZ_CHECK(file.size() <= translation::kMaxPayloadFileSize);
    }
    return 0;
}
