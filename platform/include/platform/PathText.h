#pragma once

// Paths as UTF-8 text, the one place where a path and the program's text meet: the form
// in which the settings file and Steam's library list hold them, in which a command line
// or a test hands them over, and in which the window and diagnostics show them. Nothing
// else turns a path into narrow text or back (not `path::string()`, not `path(std::string)`,
// which on Windows go through the ANSI code page and lose every character outside it).
//
// On Linux a path is its bytes, which need not be UTF-8: both directions pass them
// unchanged. On Windows a path is UTF-16 and the conversion is strict both ways.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The path named by `text`; on Windows an empty path when `text` is not valid UTF-8.
std::filesystem::path pathFromUtf8(std::string_view text);

// The text of `path`; on Windows nothing when it is not valid UTF-16 (a lone surrogate).
std::optional<std::string> utf8FromPath(const std::filesystem::path& path);

// The text of `path` for people, always valid UTF-8: as utf8FromPath, each unit (Windows)
// or byte (Linux) that cannot be converted shown as U+FFFD.
std::string displayPath(const std::filesystem::path& path);

}  // namespace platform
