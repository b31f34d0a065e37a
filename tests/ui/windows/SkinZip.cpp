// The skin package view for builds without libzip: the entries come from a walk over the
// central directory written here, the contents from the kit's package reader.

#include "SkinZip.h"

#include "kit/Package.h"

namespace ui::test {

namespace {

std::uint32_t le(std::span<const std::uint8_t> bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
    }
    return value;
}

// The central directory's entries, or nothing when the end record or an entry is not
// where it should be. Archives with a comment or zip64 records are not needed here.
std::optional<std::vector<SkinZipEntry>> listEntries(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t kEndBytes = 22;
    if (bytes.size() < kEndBytes) {
        return std::nullopt;
    }
    const std::size_t end = bytes.size() - kEndBytes;
    if (le(bytes, end, 4) != 0x06054b50) {
        return std::nullopt;
    }
    const std::uint32_t count = le(bytes, end + 10, 2);
    std::size_t at = le(bytes, end + 16, 4);
    std::vector<SkinZipEntry> entries;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (at + 46 > end || le(bytes, at, 4) != 0x02014b50) {
            return std::nullopt;
        }
        const std::size_t nameLength = le(bytes, at + 28, 2);
        const std::size_t skip = 46 + nameLength + le(bytes, at + 30, 2) + le(bytes, at + 32, 2);
        if (at + skip > end) {
            return std::nullopt;
        }
        SkinZipEntry entry;
        entry.name.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at + 46),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + 46 + nameLength));
        entry.size = le(bytes, at + 24, 4);
        entry.deflated = le(bytes, at + 10, 2) == 8;
        entry.encrypted = (le(bytes, at + 8, 2) & 1) != 0;
        entries.push_back(std::move(entry));
        at += skip;
    }
    return entries;
}

}  // namespace

struct SkinZip::Archive {
    std::vector<SkinZipEntry> entries;
    std::unique_ptr<kit::Package> package;
};

SkinZip::SkinZip(std::unique_ptr<Archive> archive) : archive_(std::move(archive)) {}

SkinZip::~SkinZip() = default;

std::unique_ptr<SkinZip> SkinZip::open(std::span<const std::uint8_t> bytes) {
    auto archive = std::make_unique<Archive>();
    std::optional<std::vector<SkinZipEntry>> entries = listEntries(bytes);
    archive->package = kit::Package::open(bytes);
    if (!entries || !archive->package) {
        return nullptr;
    }
    archive->entries = std::move(*entries);
    return std::unique_ptr<SkinZip>(new SkinZip(std::move(archive)));
}

std::vector<SkinZipEntry> SkinZip::entries() const {
    return archive_->entries;
}

std::optional<std::string> SkinZip::read(std::string_view path) const {
    return archive_->package->read(path);
}

PackageFileReader SkinZip::reader() const {
    return [this](std::string_view path) { return read(path); };
}

}  // namespace ui::test
