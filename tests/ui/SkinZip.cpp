/*
 * Wraps a libzip archive opened over bytes held in memory. `open` builds a buffer source and then
 * an archive with consistency checks, returning null if either step fails. `Archive` owns the
 * resulting `zip_t` and discards it on destruction. `entries` and `read` both query that one
 * handle. The source is created with freep 0, so libzip never frees the caller's bytes.
 */
#include "SkinZip.h"

#include <zip.h>

namespace ui::test {

// Copying is deleted so that exactly one holder ever calls `zip_discard` on the handle.
struct SkinZip::Archive {
    explicit Archive(zip_t* handle) : handle(handle) {}
    ~Archive() { zip_discard(handle); }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    zip_t* handle;
};

SkinZip::SkinZip(std::unique_ptr<Archive> archive) : archive_(std::move(archive)) {}

std::unique_ptr<SkinZip> SkinZip::open(std::span<const std::uint8_t> bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_error_fini(&error);
    if (source == nullptr) {
        return nullptr;
    }
    zip_error_init(&error);
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    zip_error_fini(&error);
    if (archive == nullptr) {
        // On failure the source still belongs to us and is freed here; once `zip_open_from_source`
        // succeeds, the archive owns it.
        zip_source_free(source);
        return nullptr;
    }
    return std::unique_ptr<SkinZip>(new SkinZip(std::make_unique<Archive>(archive)));
}

SkinZip::~SkinZip() = default;

std::vector<SkinZipEntry> SkinZip::entries() const {
    std::vector<SkinZipEntry> result;
    const zip_int64_t count = zip_get_num_entries(archive_->handle, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        // Entries whose stat fails are skipped, so the list can be shorter than `count`.
        if (zip_stat_index(archive_->handle, static_cast<zip_uint64_t>(i), 0, &stat) != 0) {
            continue;
        }
        result.push_back({stat.name, stat.size, stat.comp_method == ZIP_CM_DEFLATE,
                          stat.encryption_method != ZIP_EM_NONE});
    }
    return result;
}

std::optional<std::string> SkinZip::read(std::string_view path) const {
    const std::string name(path);
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The stat supplies the uncompressed size for the buffer. A read that returns fewer bytes, or
    // fails, gives nullopt rather than truncated contents.
    if (zip_stat(archive_->handle, name.c_str(), ZIP_FL_NOCASE, &stat) != 0) {
        return std::nullopt;
    }
    zip_file_t* file = zip_fopen(archive_->handle, name.c_str(), ZIP_FL_NOCASE);
    if (file == nullptr) {
        return std::nullopt;
    }
    std::string bytes(stat.size, '\0');
    const zip_int64_t got = zip_fread(file, bytes.data(), bytes.size());
    zip_fclose(file);
    if (got < 0 || static_cast<zip_uint64_t>(got) != stat.size) {
        return std::nullopt;
    }
    return bytes;
}

PackageFileReader SkinZip::reader() const {
    // The lambda captures `this`, so the reader must not outlive the `SkinZip`.
    return [this](std::string_view path) { return read(path); };
}

}  // namespace ui::test
