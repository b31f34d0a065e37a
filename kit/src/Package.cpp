#include "kit/Package.h"

#include "kit/Values.h"
#include "zip/ZipArchive.h"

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
    std::string why;
    std::unique_ptr<detail::ZipArchive> archive = detail::openZipArchive(bytes, why);
    if (!archive) {
        return fail("expected a zip archive: " + why);
    }
    std::unique_ptr<Package> package(new Package(std::move(archive)));
    package->names_ = package->archive_->names();
    for (std::size_t i = 0; i < package->names_.size(); ++i) {
        const std::string& name = package->names_[i];
        if (!name.empty() && name.back() != '/') {
            // The first of two names that differ only in case wins.
            package->index_.emplace(normalise(name), static_cast<std::uint64_t>(i));
        }
    }
    return package;
}

Package::Package(std::unique_ptr<detail::ZipArchive> archive) : archive_(std::move(archive)) {}

Package::~Package() = default;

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
    return names_;
}

std::optional<std::string> Package::read(std::string_view path) const {
    auto it = index_.find(normalise(path));
    if (it == index_.end()) {
        return std::nullopt;
    }
    return archive_->read(it->second, kMaxEntryBytes);
}

}  // namespace kit
