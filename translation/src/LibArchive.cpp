#include "LibArchive.h"

#include <dlfcn.h>

namespace translation {
namespace {

// The library's SONAME, as its runtime package installs it.
constexpr const char* kLibraryName = "libarchive.so.13";

template <typename Function>
bool resolve(void* library, const char* name, Function& entry) {
    entry = reinterpret_cast<Function>(::dlsym(library, name));
    return entry != nullptr;
}

const LibArchive* load() {
    void* library = ::dlopen(kLibraryName, RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) {
        return nullptr;
    }
    static LibArchive api;
    const bool complete =
        resolve(library, "archive_read_new", api.readNew) &&
        resolve(library, "archive_read_free", api.readFree) &&
        resolve(library, "archive_read_support_format_7zip", api.readSupportFormat7zip) &&
        resolve(library, "archive_read_set_callback_data", api.readSetCallbackData) &&
        resolve(library, "archive_read_set_read_callback", api.readSetReadCallback) &&
        resolve(library, "archive_read_set_seek_callback", api.readSetSeekCallback) &&
        resolve(library, "archive_read_set_skip_callback", api.readSetSkipCallback) &&
        resolve(library, "archive_read_open1", api.readOpen1) &&
        resolve(library, "archive_read_next_header", api.readNextHeader) &&
        resolve(library, "archive_read_data_block", api.readDataBlock) &&
        resolve(library, "archive_error_string", api.errorString) &&
        resolve(library, "archive_entry_filetype", api.entryFiletype) &&
        resolve(library, "archive_entry_pathname_utf8", api.entryPathnameUtf8) &&
        resolve(library, "archive_entry_size", api.entrySize) &&
        resolve(library, "archive_entry_size_is_set", api.entrySizeIsSet);
    return complete ? &api : nullptr;
}

}  // namespace

const LibArchive* libArchive() {
    static const LibArchive* const api = load();  // thread-safe one-time initialisation
    return api;
}

}  // namespace translation
