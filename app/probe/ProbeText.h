#pragma once

// Text at the probe's edges: arguments come in and lines go out as UTF-8 on every system,
// and paths are converted to and from that text in one place.

#include <filesystem>
#include <string>
#include <vector>

namespace probe {

// The command line's arguments after the program name, as UTF-8. On Windows they are
// taken from the wide command line, so any file name can be passed.
std::vector<std::string> utf8Arguments(int argc, char** argv);

// While it lives, a console that shows this process's output takes it as UTF-8 (on
// Windows its output code page is set, and put back afterwards); output that goes to a
// file or a pipe is UTF-8 bytes anyway.
class Utf8Console {
public:
    Utf8Console();
    ~Utf8Console();
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;

private:
    [[maybe_unused]] unsigned previousCodePage_ = 0;  // Windows only; 0: nothing to put back
};

// A path named on the command line (UTF-8); on Windows empty when it is not valid UTF-8.
std::filesystem::path pathArgument(const std::string& text);

// A path as printed: UTF-8, with anything that cannot be converted shown as U+FFFD.
std::string shown(const std::filesystem::path& path);

}  // namespace probe
