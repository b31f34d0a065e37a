// The kit's own zip reader over zlib (kit/src/zip/ZipArchiveZlib.cpp, the one the Windows
// build reads the skin package with), with any bytes as the archive. The program builds
// that source with its entry renamed, beside the kit's libzip reader, and reads every
// entry with both.
//
// The oracles: an entry is never larger than the caller allows, and an entry both readers
// read from the same list of names has the same bytes.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>

#include "Check.h"
#include "ZipArchive.h"

namespace kit::detail {
// ZipArchiveZlib.cpp's openZipArchive, renamed for this program (fuzz/CMakeLists.txt).
std::unique_ptr<ZipArchive> openZipArchiveOverZlib(std::span<const std::uint8_t> bytes,
                                                   std::string& why);
}  // namespace kit::detail

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;  // the kit never opens an empty package
    }
    const std::span<const std::uint8_t> bytes(data, size);
    std::string why;
    const auto zlib = kit::detail::openZipArchiveOverZlib(bytes, why);
    if (!zlib) {
        FUZZ_CHECK(!why.empty());
        return 0;
    }
    constexpr std::size_t kMaxBytes = 4u * 1024 * 1024;
    const auto names = zlib->names();
    FUZZ_CHECK(!zlib->read(names.size(), kMaxBytes));
    FUZZ_CHECK(!zlib->read(std::numeric_limits<std::uint64_t>::max(), kMaxBytes));

    std::string libzipWhy;
    const auto libzip = kit::detail::openZipArchive(bytes, libzipWhy);
    const bool sameNames = libzip && libzip->names() == names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto content = zlib->read(i, kMaxBytes);
        if (!content) {
            continue;
        }
        FUZZ_CHECK(content->size() <= kMaxBytes);
        // One byte less room than the entry needs refuses it.
        if (!content->empty()) {
            FUZZ_CHECK(!zlib->read(i, content->size() - 1));
        }
        if (sameNames) {
            const auto other = libzip->read(i, kMaxBytes);
            FUZZ_CHECK(!other || *other == *content);
        }
    }
    return 0;
}
