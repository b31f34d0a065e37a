#pragma once

// Reading and writing one value of a profile (INI) file: "[Section]" lines open sections,
// "key=value" lines follow.
//
// Encodings: a file that starts with FF FE is UTF-16LE, FE FF UTF-16BE, EF BB BF UTF-8;
// any other file is 8-bit text in the system's encoding: UTF-8 on Linux, whose bytes pass
// through unchanged; the ANSI code page on Windows, converted strictly to and from UTF-8
// (unless that code page is UTF-8). A file is always written back in the encoding it has.
//
// Reading, as the Windows profile functions do it:
// - section and key names are compared without regard to ASCII letter case, after the
//   blanks around them are removed; only the first section of a given name counts, and
//   in it the first line with the key;
// - lines end at a line feed; a carriage return before it is ignored;
// - blanks around the value are removed, then one pair of matching surrounding quotes
//   (" or ') if there is one; a key line without "=" has an empty value.
//
// Writing replaces the line of that one key, or adds it after the last non-blank line of
// its section, or adds the section at the end; every other byte of the file stays as it
// was. The file is replaced atomically (temporary file, flush, rename), so a failed or
// interrupted write leaves the old content whole. A value that would not read back as
// written (blanks at either end, or surrounding quotes) is written inside double quotes.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace game {

// The value of `key` in `section`, as UTF-8 (for 8-bit files on Linux: the file's bytes;
// escaped bytes of a UTF-16 file come back as the bytes written). nullopt when the file, the
// section or the key is missing, the file cannot be read or is larger than 16 MiB, or the
// value is not valid text (including a value holding a NUL, and stray surrogates that are
// not exactly what writeProfileString makes of some bytes).
std::optional<std::string> readProfileString(const std::filesystem::path& file,
                                             std::string_view section, std::string_view key);

// Sets `key` in `section` to `value` (UTF-8, or any bytes). A missing file is created in
// UTF-16LE with a byte-order mark. In a UTF-16 file, value bytes that are not valid UTF-8
// are written as lone surrogates U+DC80..U+DCFF, an escape that only this reader undoes
// (the rules are in src/EscapedUtf16.h); valid UTF-8 is written as plain UTF-16. False when
// the names or the value cannot be represented in a profile file (line breaks, NUL, "]" in
// a section name, "=" in a key, names that are not valid UTF-8 for a UTF-16 file, text
// that the ANSI code page of an 8-bit file on Windows cannot hold), when the
// file is unreadable, larger than 16 MiB or a truncated UTF-16 file, or when the
// replacement fails.
bool writeProfileString(const std::filesystem::path& file, std::string_view section,
                        std::string_view key, std::string_view value);

}  // namespace game
