#pragma once

// Writing small files so that a crash or power loss never leaves them half written.

#include <filesystem>
#include <string_view>

namespace platform {

enum class CreateOutcome {
    Created,        // the file did not exist and now holds `bytes`
    AlreadyExists,  // something exists at the path (a file, a folder or a link); untouched
    Failed,         // any other error; a partly written new file may remain
};

// Creates `path` exclusively (never opening what already exists there), writes `bytes`
// and flushes them to the disk.
CreateOutcome createNewFile(const std::filesystem::path& path, std::string_view bytes);

// Replaces the content of `path` with `bytes` as one step: the bytes go into a temporary
// file beside it, are flushed, and the temporary file is renamed over `path`; the folder
// entry is flushed too. Readers see either the old or the new content, never a mix, and
// a crash at any point leaves the old file intact. A link at `path` is followed, so the
// file it names is replaced and the link stays. The file keeps its permission bits
// (a new file gets 0666 less the umask). Returns false on any error, leaving `path` as it
// was.
bool replaceFileAtomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace platform
