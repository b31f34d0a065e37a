#pragma once

// Windows' own DLLs that the kit uses and that are not KnownDLLs (d2d1, dwrite,
// windowscodecs, xmllite). The tool runs as administrator, often from a Downloads folder, so
// a DLL of the same name beside the executable must never be the one that loads: these are
// loaded from the system folder only (the DLLs they load in turn come from there too), on
// first use, and kept for the life of the process.

#include <windows.h>

namespace kit::windows {

// An export of a DLL of the system folder, as the function type the caller names; null
// when the DLL or the export is missing.
template <typename Function>
Function systemExport(const wchar_t* library, const char* name) {
    const HMODULE module = ::LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) {
        return nullptr;
    }
    // GetProcAddress answers a generic function pointer; void(*)() is the portable way over.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

}  // namespace kit::windows
