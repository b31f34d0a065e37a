#pragma once

// Reading files that come from outside the program (settings, Steam's lists, Wine's
// registry files) without letting them block or exhaust memory: only regular files are
// opened (a FIFO or a device would block or never end), whole-file reads have a size
// limit, and line reads have a line-length limit.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#ifdef _WIN32
#include "platform/UniqueHandle.h"
#else
#include "platform/UniqueFd.h"
#endif

namespace platform {

// The owner of an open file of the operating system.
#ifdef _WIN32
using NativeFile = UniqueHandle;
#else
using NativeFile = UniqueFd;
#endif

}  // namespace platform

namespace platform {

class RegularFileReader {
public:
    enum class OpenStatus {
        Opened,
        Missing,  // the path or one of its folders does not exist
        Failed,   // exists but is no regular file, is unreadable, or another error
    };

    RegularFileReader() = default;
    ~RegularFileReader() = default;
    RegularFileReader(const RegularFileReader&) = delete;
    RegularFileReader& operator=(const RegularFileReader&) = delete;
    RegularFileReader(RegularFileReader&& other) noexcept;
    RegularFileReader& operator=(RegularFileReader&& other) noexcept;

    // Opens `path` for reading, following links. Any previously open file is closed.
    OpenStatus open(const std::filesystem::path& path);
    bool isOpen() const { return file_.valid(); }

    // Reads the rest of the file into `bytes`. False on a read error or when the file holds
    // more than `maxBytes`; `bytes` is then unspecified.
    bool readAll(std::string& bytes, std::size_t maxBytes);

    // Reads the next piece of the file (at most 64 KiB) into `chunk`, which stays valid
    // until the next call. False at the end of the file or on a read error; `failed()`
    // tells them apart.
    bool readChunk(std::string_view& chunk);
    bool failed() const { return failed_; }

    // Reads the next line, ending at a line feed which is not part of `line` (a carriage
    // return before it stays). Lines longer than `maxLineBytes` are passed over whole.
    // False at the end of the file or on a read error.
    bool readLine(std::string& line, std::size_t maxLineBytes);

private:
    bool fill();  // refills buffer_; false at the end or on error
    void close();

    NativeFile file_;
    std::string buffer_;
    std::size_t position_ = 0;
    bool failed_ = false;
};

}  // namespace platform
