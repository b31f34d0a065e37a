#pragma once

// Questions about the file system that discovery asks without raising: every error reads
// as "no".

#include <filesystem>
#include <optional>
#include <system_error>

namespace game {

inline bool isDirectory(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

inline bool isRegularFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// The link-free real path of an existing `path`; nullopt when it is missing, dangling,
// looping or unreadable.
inline std::optional<std::filesystem::path> realPath(const std::filesystem::path& path) {
    std::error_code error;
    auto real = std::filesystem::canonical(path, error);
    if (error) {
        return std::nullopt;
    }
    return real;
}

}  // namespace game
