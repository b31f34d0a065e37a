#pragma once

// libarchive, loaded by the first payload read instead of at process start: the library
// and the compression libraries it depends on are a noticeable part of the tool's
// start-up, and only an install needs them. The library is never unloaded.

#include <archive.h>
#include <archive_entry.h>

namespace translation {

// The entry points of libarchive that the payload reader uses, with libarchive's own
// signatures.
struct LibArchive {
    decltype(&::archive_read_new) readNew;
    decltype(&::archive_read_free) readFree;
    decltype(&::archive_read_support_format_7zip) readSupportFormat7zip;
    decltype(&::archive_read_set_callback_data) readSetCallbackData;
    decltype(&::archive_read_set_read_callback) readSetReadCallback;
    decltype(&::archive_read_set_seek_callback) readSetSeekCallback;
    decltype(&::archive_read_set_skip_callback) readSetSkipCallback;
    decltype(&::archive_read_open1) readOpen1;
    decltype(&::archive_read_next_header) readNextHeader;
    decltype(&::archive_read_data_block) readDataBlock;
    decltype(&::archive_error_string) errorString;
    decltype(&::archive_entry_filetype) entryFiletype;
    decltype(&::archive_entry_pathname_utf8) entryPathnameUtf8;
    decltype(&::archive_entry_size) entrySize;
    decltype(&::archive_entry_size_is_set) entrySizeIsSet;
};

// libarchive, loaded on the first call from any thread (later calls wait for it, then
// return at once); nullptr when the library or one of its entry points is missing.
const LibArchive* libArchive();

}  // namespace translation
