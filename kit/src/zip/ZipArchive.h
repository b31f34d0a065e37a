#pragma once

// Private to the kit: the zip reader under kit::Package, one per platform. It reads the
// archive in place from the caller's bytes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kit::detail {

class ZipArchive {
public:
    virtual ~ZipArchive() = default;

    // Every entry's name as stored, in archive order (folders included).
    virtual std::vector<std::string> names() const = 0;

    // The whole content of entry `index`, or nothing when it cannot be inflated: damaged
    // data, a wrong checksum, an unknown method, encryption, more than `maxBytes`.
    virtual std::optional<std::string> read(std::uint64_t index, std::size_t maxBytes) const = 0;
};

// Opens the archive in `bytes` (not empty), or answers null and says why in `why`.
std::unique_ptr<ZipArchive> openZipArchive(std::span<const std::uint8_t> bytes, std::string& why);

}  // namespace kit::detail
