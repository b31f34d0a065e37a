// The zip reader where libzip is available.

#include <zip.h>

#include "ZipArchive.h"

namespace kit::detail {

namespace {

// Owns one open read-only libzip archive. Copying is deleted so that the destructor's zip_discard
// runs exactly once for each zip_t.
class LibzipArchive final : public ZipArchive {
public:
    explicit LibzipArchive(zip_t* archive) : archive_(archive) {}
    // Read-only archive: discard releases it together with its source.
    ~LibzipArchive() override { zip_discard(archive_); }
    LibzipArchive(const LibzipArchive&) = delete;
    LibzipArchive& operator=(const LibzipArchive&) = delete;

    // The count comes from zip_get_num_entries with no flags. A name libzip cannot give is kept as
    // an empty string rather than skipped, so that position i in the list still matches index i
    // for read().
    std::vector<std::string> names() const override {
        std::vector<std::string> out;
        zip_int64_t count = zip_get_num_entries(archive_, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            const char* name = zip_get_name(archive_, static_cast<zip_uint64_t>(i), 0);
            out.emplace_back(name ? name : "");
        }
        return out;
    }

    std::optional<std::string> read(std::uint64_t index, std::size_t maxBytes) const override {
        // The entry is stat'ed before it is opened, so that an unknown size, or one above
        // maxBytes, is refused before any memory is reserved for it.
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive_, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
            st.size > maxBytes) {
            return std::nullopt;
        }
        zip_file_t* file = zip_fopen_index(archive_, index, 0);
        if (!file) {
            return std::nullopt;
        }
        std::string data(static_cast<std::size_t>(st.size), '\0');
        std::size_t done = 0;
        bool ok = true;
        // zip_fread may return fewer bytes than asked, so reading repeats until the buffer is
        // full. A result of zero or below before that means the data stopped short, and the whole
        // read fails.
        while (done < data.size()) {
            zip_int64_t n = zip_fread(file, data.data() + done, data.size() - done);
            if (n <= 0) {
                ok = false;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        // A stored size smaller than the real data, or a bad checksum, shows up here.
        if (ok) {
            char extra;
            // Once exactly st.size bytes have been read, a further read must report the end (0).
            // Any byte or error here means the entry does not match its stat.
            ok = zip_fread(file, &extra, 1) == 0;
        }
        // zip_fclose returns nonzero on an error that is still pending for the file, and that also
        // rejects data already read in full.
        if (zip_fclose(file) != 0) {
            ok = false;
        }
        if (!ok) {
            return std::nullopt;
        }
        return data;
    }

private:
    zip_t* archive_;
};

}  // namespace

// The archive is opened with ZIP_CHECKCONS, so libzip checks its consistency before any entry is
// listed.
std::unique_ptr<ZipArchive> openZipArchive(std::span<const std::uint8_t> bytes, std::string& why) {
    zip_error_t zerr;
    zip_error_init(&zerr);
    // freep = 0: libzip reads the caller's bytes in place and never frees them.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &zerr);
    if (!source) {
        why = std::string("cannot read the archive bytes: ") + zip_error_strerror(&zerr);
        zip_error_fini(&zerr);
        return nullptr;
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &zerr);
    if (!archive) {
        why = zip_error_strerror(&zerr);
        // When zip_open_from_source fails, the source stays the caller's to free. On success, the
        // archive owns it and zip_discard releases it later.
        zip_source_free(source);
        zip_error_fini(&zerr);
        return nullptr;
    }
    zip_error_fini(&zerr);
    return std::make_unique<LibzipArchive>(archive);
}

}  // namespace kit::detail
