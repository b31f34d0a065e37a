#pragma once

// Steam's list of library folders (steamapps/libraryfolders.vdf), read line by line rather
// than as a key-value document: a line counts when it holds two quoted strings, the first
// being "path" (lower case) or a number, and the second, without NUL, naming a library: its
// bytes as written, UTF-8 or not (a Linux folder name need not be). A backslash takes the
// next character literally. Shared by every system; what makes a named library usable is
// the caller's business (on Windows a text that is not UTF-8 names no path).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace game {

// The library's "steamapps" folder; very old libraries spell it "SteamApps".
std::filesystem::path appsFolder(const std::filesystem::path& library);

// The library folder named by one line of the list, as written, if it names one.
std::optional<std::string> libraryTextOnLine(std::string_view line);

// Calls `take` with every library text of <root>/steamapps/libraryfolders.vdf, in file
// order. False (and no call) when the file cannot be opened.
bool readLibraryList(const std::filesystem::path& root,
                     const std::function<void(std::string text)>& take);

// For diagnostics: a line for the library list of `root` (saying when it cannot be read),
// then one per library's game folder with what is wrong with it, each line begun with
// `indent`.
void describeLibraries(const std::filesystem::path& root,
                       const std::vector<std::filesystem::path>& libraries, std::string_view indent,
                       std::vector<std::string>& lines);

// The first library's <library>/steamapps/common/VESK2 that is an acceptable game folder,
// in lexically normal form; empty when there is none.
std::filesystem::path firstGameIn(const std::vector<std::filesystem::path>& libraries);

}  // namespace game
