/*
 * Keeps the game folder chosen for each edition, and a privacy switch, in a per-user profile file
 * named user.ini in a VESK2 folder under the local data folder. settingsFilePath gives that file's
 * path, and every other function takes it as an argument. An empty or relative settings path makes
 * a load return empty or false and a save fail. A game folder is stored as UTF-8 text of its
 * lexically normal path, and it is only given back if it still names an existing absolute path.
 */
#include "game/SettingsStore.h"

#include <system_error>

#include "EscapedUtf16.h"
#include "game/ProfileFile.h"
#include "platform/DurableFile.h"
#include "platform/FileSystem.h"
#include "platform/PathText.h"
#include "platform/UserFolders.h"
#include "portable/AsciiText.h"
#include "translation/GameFolder.h"

namespace game {
namespace {

constexpr std::string_view kPathKey = "Path";

// The value had to fit a buffer of this many UTF-16 units, its terminator included.
constexpr std::size_t kValueBufferUnits = 32768;

std::size_t utf16Length(const std::string& text) {
    // Counts the UTF-16 units of toEscapedUtf16's output rather than the UTF-8 bytes, because the
    // buffer limit is in UTF-16 units.
    return toEscapedUtf16(text).size();
}

}  // namespace

std::filesystem::path settingsFilePath() {
    const std::filesystem::path folder = platform::localDataFolder();
    // An unknown local data folder gives an empty path, which every load and save below then turns
    // down.
    if (folder.empty()) {
        return {};
    }
    return folder / "VESK2" / "user.ini";
}

std::string_view editionSectionName(GameEdition edition) {
    // Every edition other than Steam shares the "QUILLA" section.
    return edition == GameEdition::Steam ? "Steam" : "QUILLA";
}

bool isExistingAbsolutePath(const std::filesystem::path& path) {
    if (!translation::isAbsolutePath(path)) {
        return false;
    }
    std::error_code error;
    const bool exists = platform::exists(path, error);  // at any length
    // A reported error counts as not existing, even if exists came back true.
    return exists && !error;
}

bool loadDoNotTrack(const std::filesystem::path& settingsFile) {
    if (settingsFile.empty() || !translation::isAbsolutePath(settingsFile)) {
        return false;
    }
    const auto value = readProfileString(settingsFile, "Privacy", "DoNotTrack");
    // A missing key or section reads as false, so tracking stays allowed unless the value is
    // switched on.
    return value && portable::isSwitchedOn(*value);
}

std::filesystem::path loadGamePath(const std::filesystem::path& settingsFile, GameEdition edition) {
    if (settingsFile.empty() || !translation::isAbsolutePath(settingsFile)) {
        return {};
    }
    const auto value = readProfileString(settingsFile, editionSectionName(edition), kPathKey);
    // An empty value and a value that reaches the length limit are both treated as no stored path.
    if (!value || value->empty() || utf16Length(*value) >= kValueBufferUnits - 1) {
        return {};
    }
    const std::filesystem::path stored = platform::pathFromUtf8(*value);
    // A stored folder that was moved or deleted since it was saved reads as unset rather than as a
    // stale path.
    if (!isExistingAbsolutePath(stored)) {
        return {};
    }
    return translation::lexicallyNormal(stored);
}

bool saveGamePath(const std::filesystem::path& settingsFile, GameEdition edition,
                  const std::filesystem::path& gameFolder) {
    if (settingsFile.empty() || !translation::isAbsolutePath(settingsFile) ||
        !isExistingAbsolutePath(gameFolder)) {
        return false;
    }
    const auto value = platform::utf8FromPath(translation::lexicallyNormal(gameFolder));
    if (!value) {
        return false;  // a Windows name that is no valid UTF-16 cannot go into the file
    }
    std::error_code error;
    platform::createFolders(settingsFile.parent_path(), error);
    if (error) {
        return false;
    }
    // Only a Failed outcome stops the save, so a settings file that already exists passes through
    // to writeProfileString with its content kept.
    if (platform::createNewFile(settingsFile, "\xFF\xFE") == platform::CreateOutcome::Failed) {
        return false;
    }
    return writeProfileString(settingsFile, editionSectionName(edition), kPathKey, *value);
}

}  // namespace game
