#pragma once

// A small read-only view of a zip archive held in memory, for checking the skin package
// from the tests. The archive's bytes are used in place and must outlive the view.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/LanguageTable.h"

namespace ui::test {

struct SkinZipEntry {
    std::string name;
    std::uint64_t size = 0;
    bool deflated = false;
    bool encrypted = false;
};

class SkinZip {
public:
    // Null when the bytes are not a zip archive.
    static std::unique_ptr<SkinZip> open(std::span<const std::uint8_t> bytes);
    ~SkinZip();

    std::vector<SkinZipEntry> entries() const;
    // Finds the file by path without regard to case, as the UI kit does.
    std::optional<std::string> read(std::string_view path) const;
    // A reader over this archive for the language loader.
    PackageFileReader reader() const;

private:
    struct Archive;  // the platform's zip reader
    explicit SkinZip(std::unique_ptr<Archive> archive);
    std::unique_ptr<Archive> archive_;
};

}  // namespace ui::test
