#pragma once

// A private folder for fuzz programs whose reader takes a path rather than bytes: each input
// is written to a file in it before the reader runs. The folder lives on a memory file
// system when there is one (/dev/shm), so an input costs no disk write, and is removed with
// everything in it when the program ends.

#include <filesystem>
#include <string_view>

namespace fuzz {

class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Replaces the file at `relative` (creating its folders) with exactly `bytes`. Aborts
    // when the file cannot be written: a fuzz run on a broken scratch folder tests nothing.
    std::filesystem::path write(const std::filesystem::path& relative,
                                std::string_view bytes) const;

    // Removes the file at `relative` if it exists.
    void remove(const std::filesystem::path& relative) const;

private:
    std::filesystem::path path_;
};

// The one scratch folder of this process.
const ScratchFolder& scratch();

}  // namespace fuzz
