#pragma once

// The operating system's half of RegularFileReader: opening a regular file for reading and
// reading from it. One implementation per platform (linux/, windows/).

#include <cstddef>
#include <filesystem>

#include "platform/RegularFileReader.h"

namespace platform::native {

// Opens `path` for reading when it is a regular file; never blocks on a FIFO or device.
RegularFileReader::OpenStatus openRegularFile(const std::filesystem::path& path,
                                              NativeFile& file);

// Reads up to `size` bytes: the count read, 0 at the end of the file, -1 on an error.
long long readSome(const NativeFile& file, char* buffer, std::size_t size);

}  // namespace platform::native
