#include "ScratchFolder.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace fuzz {
namespace {

std::filesystem::path scratchBase() {
    std::error_code error;
    if (std::filesystem::is_directory("/dev/shm", error) && ::access("/dev/shm", W_OK) == 0) {
        return "/dev/shm";
    }
    return std::filesystem::temp_directory_path();
}

}  // namespace

ScratchFolder::ScratchFolder() {
    std::string pattern = (scratchBase() / "vesk2-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("vesk2 fuzz: cannot create the scratch folder");
        std::abort();
    }
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path ScratchFolder::write(const std::filesystem::path& relative,
                                           std::string_view bytes) const {
    const auto file = path_ / relative;
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "vesk2 fuzz: cannot write %s\n", file.c_str());
        std::abort();
    }
    return file;
}

void ScratchFolder::remove(const std::filesystem::path& relative) const {
    std::error_code ignored;
    std::filesystem::remove(path_ / relative, ignored);
}

const ScratchFolder& scratch() {
    // Destroyed at exit, which removes the folder also after libFuzzer's -max_total_time.
    static const ScratchFolder folder;
    return folder;
}

}  // namespace fuzz
