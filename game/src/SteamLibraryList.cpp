/*
 * Reads Steam's libraryfolders.vdf one line at a time. A line counts only when it holds a quoted
 * key and a quoted value, and the key is "path" or made of digits only; each such value is passed
 * to a callback as a library path. appsFolder decides whether a library uses steamapps or
 * SteamApps. firstGameIn and describeLibraries both look for the game in common/VESK2 under that
 * folder.
 */
#include "SteamLibraryList.h"

#include "FileQueries.h"
#include "game/SteamDiscovery.h"
#include "platform/PathText.h"
#include "platform/RegularFileReader.h"
#include "translation/GameFolder.h"

namespace game {
namespace {

// Library lists are a few kilobytes; a longer line is not one of theirs.
constexpr std::size_t kMaxLineBytes = 1024 * 1024;

bool isBlank(char c) {
    // Matches the characters std::isspace accepts in the C locale, without depending on the
    // current locale.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

void skipBlanks(std::string_view line, std::size_t& pos) {
    while (pos < line.size() && isBlank(line[pos])) {
        ++pos;
    }
}

// Reads a quoted string at `pos` (which must be at the opening quote); a backslash takes
// the next character literally. `pos` ends after the closing quote.
std::optional<std::string> readQuoted(std::string_view line, std::size_t& pos) {
    if (pos >= line.size() || line[pos] != '"') {
        return std::nullopt;
    }
    std::string out;
    for (++pos; pos < line.size(); ++pos) {
        const char c = line[pos];
        if (c == '"') {
            ++pos;
            return out;
        }
        // A trailing backslash with nothing after it makes the whole string unreadable; for
        // example the text "a\"b" in quotes yields a"b.
        if (c == '\\') {
            if (++pos >= line.size()) {
                return std::nullopt;
            }
        }
        out.push_back(line[pos]);
    }
    // Reaching the end of the line without a closing quote also fails.
    return std::nullopt;
}

bool isLibraryKey(std::string_view key) {
    if (key == "path") {
        return true;
    }
    if (key.empty()) {
        return false;
    }
    // Besides "path", a key made only of digits, such as "1", also counts; an empty key does not.
    for (const char c : key) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace

bool holdsSteamApps(const std::filesystem::path& folder) {
    return isDirectory(appsFolder(folder));
}

std::filesystem::path appsFolder(const std::filesystem::path& library) {
    // The capitalised SteamApps is used only when it exists and the lowercase folder does not;
    // when neither exists, the lowercase path is returned.
    if (!isDirectory(library / "steamapps") && isDirectory(library / "SteamApps")) {
        return library / "SteamApps";
    }
    return library / "steamapps";
}

std::optional<std::string> libraryTextOnLine(std::string_view line) {
    std::size_t pos = 0;
    skipBlanks(line, pos);
    const auto key = readQuoted(line, pos);
    if (!key) {
        return std::nullopt;
    }
    skipBlanks(line, pos);
    auto value = readQuoted(line, pos);
    // The value is parsed before the key is checked, so a line like "0" followed by "{" on the
    // next line gives nothing.
    if (!value || !isLibraryKey(*key)) {
        return std::nullopt;
    }
    // A NUL would cut the path short when it reaches the system. Bytes that are not UTF-8
    // are kept: a Linux folder name may hold any, and Steam writes them as they are.
    if (value->find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return value;
}

bool readLibraryList(const std::filesystem::path& root,
                     const std::function<void(std::string text)>& take) {
    platform::RegularFileReader reader;
    if (reader.open(appsFolder(root) / "libraryfolders.vdf") !=
        platform::RegularFileReader::OpenStatus::Opened) {
        // Returns false only when the list cannot be opened; a readable list that has no library
        // lines still returns true.
        return false;
    }
    std::string line;
    while (reader.readLine(line, kMaxLineBytes)) {
        if (auto text = libraryTextOnLine(line)) {
            take(std::move(*text));
        }
    }
    return true;
}

void describeLibraries(const std::filesystem::path& root,
                       const std::vector<std::filesystem::path>& libraries, std::string_view indent,
                       std::vector<std::string>& lines) {
    const std::filesystem::path list = appsFolder(root) / "libraryfolders.vdf";
    platform::RegularFileReader reader;
    lines.push_back(std::string(indent) + "library list " + platform::displayPath(list) +
                    (reader.open(list) == platform::RegularFileReader::OpenStatus::Opened
                         ? ""
                         : ": cannot be read, only the root's own library is searched"));
    for (const auto& library : libraries) {
        const auto game = appsFolder(library) / "common" / "VESK2";
        lines.push_back(std::string(indent) + "game folder " + platform::displayPath(game) + ": " +
                        translation::describeGameDirectory(game));
    }
}

std::filesystem::path firstGameIn(const std::vector<std::filesystem::path>& libraries) {
    for (const auto& library : libraries) {
        // Libraries are tried in order, so the root's own library, which always comes first, wins
        // over the listed ones.
        auto game = translation::resolveGameDirectory(appsFolder(library) / "common" / "VESK2");
        if (!game.empty()) {
            return game;
        }
    }
    return {};
}

}  // namespace game
