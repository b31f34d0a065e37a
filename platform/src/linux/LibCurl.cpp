/*
 * Loads libcurl at run time with dlopen and fills a LibCurl table of function pointers from it.
 * libCurl runs the load once and gives every caller the same table, or null when the library is
 * absent or lacks any of the needed entry points, so callers must check for null before use.
 */
#include "platform/LibCurl.h"

#include <dlfcn.h>

namespace platform {
namespace {

// The library's SONAME: the name its runtime package installs it under (libcurl4 and its
// TLS variants all keep it).
constexpr const char* kLibraryName = "libcurl.so.4";

// Casts the symbol's address to the field's pointer type; false when the library has no such name.
template <typename Function>
bool resolve(void* library, const char* name, Function& entry) {
    entry = reinterpret_cast<Function>(::dlsym(library, name));
    return entry != nullptr;
}

const LibCurl* load() {
    // RTLD_LAZY binds each function at its first call; RTLD_LOCAL keeps curl's symbols out of
    // lookups for other libraries. The handle is never closed.
    void* library = ::dlopen(kLibraryName, RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) {
        return nullptr;
    }
    // Static, so the returned pointer stays valid for the life of the program.
    static LibCurl curl;
    // The && chain stops at the first missing name and leaves later fields unset, which is why
    // only a complete table is returned.
    const bool complete = resolve(library, "curl_global_init", curl.globalInit) &&
                          resolve(library, "curl_global_cleanup", curl.globalCleanup) &&
                          resolve(library, "curl_easy_init", curl.easyInit) &&
                          resolve(library, "curl_easy_setopt", curl.easySetopt) &&
                          resolve(library, "curl_easy_perform", curl.easyPerform) &&
                          resolve(library, "curl_easy_getinfo", curl.easyGetinfo) &&
                          resolve(library, "curl_easy_cleanup", curl.easyCleanup) &&
                          resolve(library, "curl_multi_init", curl.multiInit) &&
                          resolve(library, "curl_multi_add_handle", curl.multiAddHandle) &&
                          resolve(library, "curl_multi_remove_handle", curl.multiRemoveHandle) &&
                          resolve(library, "curl_multi_perform", curl.multiPerform) &&
                          resolve(library, "curl_multi_poll", curl.multiPoll) &&
                          resolve(library, "curl_multi_info_read", curl.multiInfoRead) &&
                          resolve(library, "curl_multi_cleanup", curl.multiCleanup) &&
                          resolve(library, "curl_slist_append", curl.slistAppend) &&
                          resolve(library, "curl_slist_free_all", curl.slistFreeAll);
    // An incomplete library stays mapped (it may have started threads of its own), unused.
    return complete ? &curl : nullptr;
}

}  // namespace

const LibCurl* libCurl() {
    // A failed load is cached as well, so a missing library is not searched for again.
    static const LibCurl* const curl = load();  // thread-safe one-time initialisation
    return curl;
}

}  // namespace platform
