#pragma once

// Helpers shared by the translation tests: scratch folders, folder snapshots, and 7z
// archives built with 7zz at test time.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with its content at the end.
// It lies in folders named as players name theirs (testsupport::allPlayerNames()).
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path root_;
    std::filesystem::path path_;
};

void writeFile(const std::filesystem::path& path, const std::string& bytes);
std::string readFile(const std::filesystem::path& path);
std::vector<std::uint8_t> readBytes(const std::filesystem::path& path);

// Everything under a folder: relative path -> "dir", "link:<target>" or "file:<bytes>".
// Links are not followed.
using Snapshot = std::map<std::string, std::string>;
Snapshot snapshot(const std::filesystem::path& folder);

#ifndef _WIN32
// Runs a program (no shell) in `cwd`; returns its exit status, or -1 if it did not exit.
int runProgram(const std::vector<std::string>& argv, const std::filesystem::path& cwd = {},
               bool quiet = true);

struct ArchiveEntry {
    std::string name;     // as it should appear in the archive ("\" allowed)
    std::string content;  // ignored for folders
    bool folder = false;
};

// Packs `entries` with 7zz, in the given order and under exactly the given names, into
// `work`/archive.7z and returns its bytes. `options` are 7zz's switches for the method.
std::vector<std::uint8_t> make7z(const std::filesystem::path& work,
                                 const std::vector<ArchiveEntry>& entries,
                                 const std::vector<std::string>& options = {"-ms=off", "-m0=BCJ",
                                                                            "-m1=LZMA2:d=24"});

#endif  // !_WIN32 (the programs these start are the host's)

// Small stand-ins for the two payload files.
std::string smallDll();
std::string smallPak();

}  // namespace testsupport
