#pragma once

// Windows' own DLLs that are not among the KnownDLLs (winhttp, bcrypt, ...), loaded from the
// system folder only. The tool runs as administrator, often from a Downloads folder: a DLL
// of the same name beside the executable must never be the one that loads. The executable
// imports KnownDLLs only; everything else comes through here, by LoadLibraryExW with
// LOAD_LIBRARY_SEARCH_SYSTEM32, which holds for the DLLs that one loads in turn too.

#include <windows.h>

namespace platform::windows {

// The module, loaded once and kept for the life of the process; null when it cannot be
// loaded from the system folder.
HMODULE systemLibrary(const wchar_t* name);

// An exported function of `module`, as the function type the caller names; null when the
// module or the export is missing.
template <typename Function>
Function exportOf(HMODULE module, const char* name) {
    if (module == nullptr) {
        return nullptr;
    }
    // GetProcAddress answers a generic function pointer; void(*)() is the portable way over.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

}  // namespace platform::windows
