#include "kit/Package.h"

#include <zip.h>

#include "kit/Values.h"

namespace kit {

std::unique_ptr<Package> Package::open(std::span<const std::uint8_t> bytes, LoadError* error) {
    auto fail = [&](std::string message) -> std::unique_ptr<Package> {
        if (error) {
            *error = LoadError{std::move(message), 0, 0};
        }
        return nullptr;
    };
    if (bytes.empty()) {
        return fail("expected a zip archive, got no bytes");
    }
    zip_error_t zerr;
    zip_error_init(&zerr);
    // freep = 0: libzip reads the caller's bytes in place and never frees them.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &zerr);
    if (!source) {
        std::string why = zip_error_strerror(&zerr);
        zip_error_fini(&zerr);
        return fail("cannot read the archive bytes: " + why);
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &zerr);
    if (!archive) {
        std::string why = zip_error_strerror(&zerr);
        zip_source_free(source);
        zip_error_fini(&zerr);
        return fail("expected a zip archive: " + why);
    }
    zip_error_fini(&zerr);
    std::unique_ptr<Package> package(new Package(archive));
    zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
        if (name && *name && name[std::char_traits<char>::length(name) - 1] != '/') {
            // The first of two names that differ only in case wins.
            package->index_.emplace(normalise(name), static_cast<std::uint64_t>(i));
        }
    }
    return package;
}

Package::Package(zip* archive) : archive_(archive) {}

Package::~Package() {
    // Read-only archive: discard releases it together with its source.
    zip_discard(archive_);
}

std::string Package::normalise(std::string_view path) {
    std::string out = toLowerAscii(path);
    for (char& c : out) {
        if (c == '\\') {
            c = '/';
        }
    }
    while (!out.empty() && out.front() == '/') {
        out.erase(out.begin());
    }
    return out;
}

bool Package::contains(std::string_view path) const {
    return index_.count(normalise(path)) != 0;
}

std::vector<std::string> Package::paths() const {
    std::vector<std::string> out;
    zip_int64_t count = zip_get_num_entries(archive_, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive_, static_cast<zip_uint64_t>(i), 0);
        if (name) {
            out.emplace_back(name);
        }
    }
    return out;
}

std::optional<std::string> Package::read(std::string_view path) const {
    auto it = index_.find(normalise(path));
    if (it == index_.end()) {
        return std::nullopt;
    }
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_, it->second, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
        st.size > kMaxEntryBytes) {
        return std::nullopt;
    }
    zip_file_t* file = zip_fopen_index(archive_, it->second, 0);
    if (!file) {
        return std::nullopt;
    }
    std::string data(static_cast<std::size_t>(st.size), '\0');
    std::size_t done = 0;
    bool ok = true;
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
        ok = zip_fread(file, &extra, 1) == 0;
    }
    if (zip_fclose(file) != 0) {
        ok = false;
    }
    if (!ok) {
        return std::nullopt;
    }
    return data;
}

}  // namespace kit
