#pragma once

// The per-user settings file: one game folder per edition, in section "Steam" or "QUILLA"
// under the key "Path" of <local data folder>/VESK2/user.ini. The file is created holding
// only a UTF-16LE byte-order mark and is then kept in UTF-16LE; a file made by other means
// keeps its own encoding. Nothing is cached: each load reads the file, each save writes it.

#include <filesystem>
#include <string_view>

#include "game/GameEdition.h"

namespace game {

// <local data folder>/VESK2/user.ini, or an empty path when that folder cannot be
// determined. Neither the file nor its folder is created here.
std::filesystem::path settingsFilePath();

// The game folder stored for `edition`, in lexically normal form; empty when the settings
// path is empty or relative, nothing usable is stored (missing file, section or key, an
// empty or too long value), or the stored path is not absolute or no longer exists.
std::filesystem::path loadGamePath(const std::filesystem::path& settingsFile, GameEdition edition);

// Stores `gameFolder` (in lexically normal form) for `edition`, leaving the rest of the
// file as it was. False when the settings path is empty or relative, the folder is not an
// absolute existing path, or the file or its folder cannot be created or written.
bool saveGamePath(const std::filesystem::path& settingsFile, GameEdition edition,
                  const std::filesystem::path& gameFolder);

// Whether the player asked that nothing be sent about this machine: the key "DoNotTrack"
// of the section "Privacy" switched on ("1", "true", "yes" or "on"; see
// portable::isSwitchedOn). The player writes it by hand; the tool never writes it, and its
// own saves leave it as it is. False for an empty or relative path or an unreadable file.
bool loadDoNotTrack(const std::filesystem::path& settingsFile);

// "Steam" for GameEdition::Steam, "QUILLA" for any other value.
std::string_view editionSectionName(GameEdition edition);

// True when `path` is absolute and exists (links followed); an error while testing
// counts as not existing.
bool isExistingAbsolutePath(const std::filesystem::path& path);

}  // namespace game
