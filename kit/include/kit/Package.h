#pragma once

// A zip archive held in memory, read in place: the kit's source of layouts, language
// documents and images. The bytes are not copied, so the caller keeps them alive (and
// unchanged) for the life of the Package; an embedded resource qualifies naturally.
//
// Paths use "/" (a "\" is read as "/") and are matched without regard to ASCII case,
// so "Assets/Logo.SVG" finds "assets/logo.svg". Used on the UI thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kit/LoadError.h"

namespace kit {

namespace detail {
class ZipArchive;
}

class Package {
public:
    // Largest entry read() will inflate; a larger (or lying) entry reads as missing.
    static constexpr std::size_t kMaxEntryBytes = 64u * 1024 * 1024;

    // Opens the archive in `bytes`. A damaged or empty archive yields null and a reason.
    static std::unique_ptr<Package> open(std::span<const std::uint8_t> bytes,
                                         LoadError* error = nullptr);

    ~Package();
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    // The whole content of one file, or nothing when the path names no file or the entry
    // cannot be inflated (damaged data, wrong checksum, over kMaxEntryBytes).
    std::optional<std::string> read(std::string_view path) const;

    bool contains(std::string_view path) const;

    // Every file path as stored in the archive, in archive order.
    std::vector<std::string> paths() const;

private:
    explicit Package(std::unique_ptr<detail::ZipArchive> archive);

    static std::string normalise(std::string_view path);

    std::unique_ptr<detail::ZipArchive> archive_;
    std::vector<std::string> names_;                        // every entry, archive order
    std::unordered_map<std::string, std::uint64_t> index_;  // normalised path -> entry
};

}  // namespace kit
