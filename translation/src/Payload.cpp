#include "translation/Payload.h"

// The archive linked in by vesk2::payload (see resources/payload). Declared weak so that
// executables without it (most test programs) still link and see an empty archive.
extern "C" {
extern const unsigned char vesk2_payload_begin[] __attribute__((weak));
extern const unsigned char vesk2_payload_end[] __attribute__((weak));
}

namespace translation {

std::span<const std::uint8_t> embeddedPayloadArchive() {
    const unsigned char* begin = vesk2_payload_begin;
    const unsigned char* end = vesk2_payload_end;
    if (begin == nullptr || end == nullptr || end <= begin) {
        return {};
    }
    return {begin, static_cast<std::size_t>(end - begin)};
}

bool payloadNameMatches(std::string_view archiveName, std::size_t index) {
    if (index >= payloadFiles.size()) {
        return false;
    }
    const std::string_view expected = payloadFiles[index].path;
    // Walk both names at once; a run of "/" or "\" in the archive name stands for one "/".
    std::size_t at = 0;
    for (std::size_t i = 0; i < archiveName.size();) {
        const char c = archiveName[i];
        if (c == '/' || c == '\\') {
            while (i < archiveName.size() && (archiveName[i] == '/' || archiveName[i] == '\\')) {
                ++i;
            }
            if (at >= expected.size() || expected[at] != '/') {
                return false;
            }
            ++at;
            continue;
        }
        if (at >= expected.size() || expected[at] != c) {
            return false;
        }
        ++at;
        ++i;
    }
    return at == expected.size();
}

}  // namespace translation
