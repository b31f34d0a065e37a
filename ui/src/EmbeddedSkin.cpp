#include "ui/EmbeddedSkin.h"

#ifdef _WIN32

#include <windows.h>

namespace ui {

// The package is the program's resource IDR_ZIPRES of type ZIPRES (vesk2::skin_data).
// Resources are mapped with the image: no copy, and no release.
std::span<const std::uint8_t> embeddedSkinPackage() {
    const HMODULE module = ::GetModuleHandleW(nullptr);
    HRSRC resource = ::FindResourceW(module, L"IDR_ZIPRES", L"ZIPRES");
    if (resource == nullptr) {
        return {};
    }
    HGLOBAL loaded = ::LoadResource(module, resource);
    const DWORD size = ::SizeofResource(module, resource);
    const void* bytes = loaded != nullptr ? ::LockResource(loaded) : nullptr;
    if (bytes == nullptr || size == 0) {
        return {};
    }
    return {static_cast<const std::uint8_t*>(bytes), size};
}

}  // namespace ui

#else

// Both symbols come from the blob library vesk2::skin_data. They are weak so that a
// program linked without it still links; their addresses are then null.
extern "C" {
extern const unsigned char vesk2_skin_zip_begin[] __attribute__((weak));
extern const unsigned char vesk2_skin_zip_end[] __attribute__((weak));
}

namespace ui {

std::span<const std::uint8_t> embeddedSkinPackage() {
    const unsigned char* begin = vesk2_skin_zip_begin;
    const unsigned char* end = vesk2_skin_zip_end;
    if (begin == nullptr || end == nullptr || end <= begin) {
        return {};
    }
    return {begin, static_cast<std::size_t>(end - begin)};
}

}  // namespace ui

#endif
