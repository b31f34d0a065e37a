#include "translation/GameFolder.h"

#include <system_error>
#include <type_traits>
#include <vector>

#include "platform/FileSystem.h"
#include "portable/AsciiText.h"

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

namespace {

// Whether a file name equals the game's executable name, ASCII letters folded. Works on
// the native name (bytes on Linux, UTF-16 on Windows): a name with any other character
// differs anyway.
bool isGameExecutableName(const fs::path& name) {
    const auto& text = name.native();
    if (text.size() != kGameExecutableName.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto unit = static_cast<std::make_unsigned_t<fs::path::value_type>>(text[i]);
        if (unit > 0x7F || portable::asciiLower(static_cast<char>(unit)) !=
                               portable::asciiLower(kGameExecutableName[i])) {
            return false;
        }
    }
    return true;
}

bool isFolder(const fs::path& path) {
    std::error_code error;
    return platform::isFolder(path, error) && !error;
}

// The path without a trailing separator, so that parent_path() goes one folder up.
fs::path withoutTrailingSeparator(fs::path path) {
    if (!path.empty() && !path.has_filename() && path.has_relative_path()) {
        path = path.parent_path();
    }
    return path;
}

}  // namespace

bool holdsGameExecutable(const fs::path& folder) {
    std::error_code error;
    for (const fs::path& name : platform::folderEntries(folder, error)) {
        if (isGameExecutableName(name)) {
            std::error_code fileError;
            if (platform::isRegularFile(folder / name, fileError) && !fileError) {
                return true;
            }
        }
    }
    return false;
}

fs::path normalizeGameDirectory(const fs::path& path) {
    if (!isAbsolutePath(path) || !isFolder(path) || !holdsGameExecutable(path)) {
        return {};
    }
    return lexicallyNormal(path);
}

fs::path resolveGameDirectory(const fs::path& path) {
    if (!isAbsolutePath(path)) {
        return {};
    }
    if (auto game = normalizeGameDirectory(path); !game.empty()) {
        return game;
    }
    // Upwards: the lexical parents of the normal form, nearest first, up to the root.
    fs::path folder = withoutTrailingSeparator(lexicallyNormal(path));
    for (fs::path parent = folder.parent_path(); parent != folder && isAbsolutePath(parent);
         folder = parent, parent = folder.parent_path()) {
        if (auto game = normalizeGameDirectory(parent); !game.empty()) {
            return game;
        }
    }
    // Downwards, one level: only an answer when it is the only one.
    const fs::path base = withoutTrailingSeparator(lexicallyNormal(path));
    std::error_code error;
    fs::path found;
    for (const fs::path& name : platform::folderEntries(base, error)) {
        if (auto game = normalizeGameDirectory(base / name); !game.empty()) {
            if (!found.empty()) {
                return {};
            }
            found = std::move(game);
        }
    }
    return found;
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
    if (!isFolder(path)) {
        return "is not a folder";
    }
    platform::folderEntries(path, error);
    if (error) {
        return "cannot be looked into (" + error.message() + ")";
    }
    return holdsGameExecutable(path) ? "accepted" : "holds no VESK2.exe";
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
