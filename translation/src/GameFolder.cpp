#include "translation/GameFolder.h"

#include <system_error>

#include "platform/FileSystem.h"

namespace fs = std::filesystem;

namespace translation {

#ifdef _WIN32

namespace {

bool isSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// The length of a leading "\\name" (a network server, or the "?" or "." of a device
// path), which the standard library of this toolchain does not take for a root name;
// 0 when the path does not start with one.
std::size_t networkRootLength(const std::wstring& text) {
    if (text.size() < 3 || !isSeparator(text[0]) || !isSeparator(text[1]) || isSeparator(text[2])) {
        return 0;
    }
    std::size_t end = 2;
    while (end < text.size() && !isSeparator(text[end])) {
        ++end;
    }
    return end;
}

}  // namespace

bool isAbsolutePath(const fs::path& path) {
    // A root name (drive letter, share or device prefix) and a root separator; "C:Games"
    // and "\Games" lack one of them. This toolchain's library takes drive letters for root
    // names, but not "\\server" or "\\?".
    if (path.has_root_name() && path.has_root_directory()) {
        return true;
    }
    const std::size_t root = networkRootLength(path.native());
    return root != 0 && root < path.native().size();
}

fs::path lexicallyNormal(const fs::path& path) {
    if (path.empty()) {
        return {};
    }
    const std::wstring& text = path.native();
    const std::size_t rootLength = networkRootLength(text);
    if (rootLength == 0) {
        return path.lexically_normal();  // separators become "\\", as described
    }
    // "\\server" is kept as it is; the rest, which starts at the root folder, is
    // normalised on its own.
    std::wstring root = L"\\\\" + text.substr(2, rootLength - 2);
    const std::wstring rest = text.substr(rootLength);
    if (rest.empty()) {
        return root;
    }
    return root + fs::path(rest).lexically_normal().native();
}

#else

bool isAbsolutePath(const fs::path& path) {
    const auto& text = path.native();
    return !text.empty() && text.front() == '/';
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

#endif

fs::path normalizeGameDirectory(const fs::path& path) {
    if (!isAbsolutePath(path)) {
        return {};
    }
    std::error_code error;
    if (!platform::exists(path, error) || error) {
        return {};
    }
    // Links are followed; a folder is listed and anything else has its size taken. A
    // folder that cannot be listed or a file whose size cannot be read is not accepted.
    const bool empty = platform::isEmpty(path, error);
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
    const bool exists = platform::exists(path, error);
    if (error) {
        return "cannot be examined (" + error.message() + ")";
    }
    if (!exists) {
        return "does not exist";
    }
    const bool empty = platform::isEmpty(path, error);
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
    fs::path real = platform::finalPath(path, error);
    return error || real.empty() ? path : real;
}

}  // namespace translation
