#include "translation/GameFolder.h"

#include <system_error>

namespace fs = std::filesystem;

namespace translation {

bool isAbsolutePath(const fs::path& path) {
#ifdef _WIN32
    // A root name (drive letter, share or device prefix) and a root separator; "C:Games"
    // and "\\Games" lack one of them.
    return path.has_root_name() && path.has_root_directory();
#else
    const auto& text = path.native();
    return !text.empty() && text.front() == '/';
#endif
}

fs::path lexicallyNormal(const fs::path& path) {
    if (path.empty()) {
        return {};
    }
    // The standard library's rule is exactly the one described in the header, with one
    // exception: it turns a path that normalises to nothing into ".". Only relative paths
    // can do that, and for them "." is the honest answer, so it is kept.
    return path.lexically_normal();
}

fs::path normalizeGameDirectory(const fs::path& path) {
    if (!isAbsolutePath(path)) {
        return {};
    }
    std::error_code error;
    if (!fs::exists(path, error) || error) {
        return {};
    }
    // fs::is_empty follows links, lists folders and takes the size of anything else; a
    // folder that cannot be listed or a file whose size cannot be read is not accepted.
    const bool empty = fs::is_empty(path, error);
    if (error || empty) {
        return {};
    }
    return lexicallyNormal(path);
}

std::string describeGameDirectory(const fs::path& path) {
    if (path.empty()) {
        return "empty";
    }
    if (!isAbsolutePath(path)) {
        return "not absolute";
    }
    std::error_code error;
    const bool exists = fs::exists(path, error);
    if (error) {
        return "cannot be examined (" + error.message() + ")";
    }
    if (!exists) {
        return "does not exist";
    }
    const bool empty = fs::is_empty(path, error);
    if (error) {
        return "cannot be looked into (" + error.message() + ")";
    }
    return empty ? "is empty" : "accepted";
}

fs::path resolveLinks(const fs::path& path) {
    if (!isAbsolutePath(path)) {
        return path;
    }
    std::error_code error;
    fs::path real = fs::canonical(path, error);
    return error ? path : real;
}

}  // namespace translation
