// The settings file reader and writer with any bytes as the file.
//
// Oracle: a value that writeProfileString accepts reads back unchanged, and a write that
// fails leaves the file's bytes as they were.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "Check.h"
#include "ScratchFolder.h"
#include "game/ProfileFile.h"

namespace {

std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto file = fuzz::scratch().write("user.ini", bytes);

    // The names the program looks up, and one in another letter case.
    for (const std::string_view section : {"Steam", "QUILLA", "steam"}) {
        (void)game::readProfileString(file, section, "Path");
    }

    // The value to write is taken from the input's last line, so it varies with the input.
    const std::size_t lastBreak = bytes.rfind('\n');
    const std::string_view value =
        lastBreak == std::string_view::npos ? bytes.substr(0, 64) : bytes.substr(lastBreak + 1);
    if (game::writeProfileString(file, "Steam", "Path", value)) {
        const auto readBack = game::readProfileString(file, "Steam", "Path");
        FUZZ_CHECK(readBack.has_value());
        FUZZ_CHECK(*readBack == value);
    } else {
        FUZZ_CHECK(contents(file) == bytes);
    }
    return 0;
}
