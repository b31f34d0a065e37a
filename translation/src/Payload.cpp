#include "translation/Payload.h"

#ifdef _WIN32
#include <windows.h>
#else
// The archive linked in by vesk2::payload (see resources/payload). Declared weak so that
// executables without it (most test programs) still link and see an empty archive.
extern "C" {
extern const unsigned char vesk2_payload_begin[] __attribute__((weak));
extern const unsigned char vesk2_payload_end[] __attribute__((weak));
}
#endif

namespace translation {

#ifdef _WIN32
// The RCDATA resource IDR_VESK2 of this executable, read in place (a loaded resource is
// never freed); empty when the executable has none.
std::span<const std::uint8_t> embeddedPayloadArchive() {
    const HMODULE self = ::GetModuleHandleW(nullptr);
    const HRSRC resource = ::FindResourceW(self, L"IDR_VESK2", MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    if (resource == nullptr) {
        return {};
    }
    const DWORD size = ::SizeofResource(self, resource);
    const HGLOBAL loaded = ::LoadResource(self, resource);
    const void* data = loaded != nullptr ? ::LockResource(loaded) : nullptr;
    if (data == nullptr || size == 0) {
        return {};
    }
    return {static_cast<const std::uint8_t*>(data), size};
}
#else
std::span<const std::uint8_t> embeddedPayloadArchive() {
    const unsigned char* begin = vesk2_payload_begin;
    const unsigned char* end = vesk2_payload_end;
    if (begin == nullptr || end == nullptr || end <= begin) {
        return {};
    }
    return {begin, static_cast<std::size_t>(end - begin)};
}
#endif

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
