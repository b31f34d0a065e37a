#include "SystemLibrary.h"

namespace platform::windows {

HMODULE systemLibrary(const wchar_t* name) {
    // A module already loaded is found again and its count raised; the tool never unloads
    // these, so the extra count costs nothing.
    return ::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace platform::windows
