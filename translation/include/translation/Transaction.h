#pragma once

// The install and restore transaction: the one operation that changes a game folder.
//
// install puts both payload files into the game folder, restore removes them; nothing
// else in the folder is touched. Each run refuses to start while the game runs, takes the
// session-wide operation lock once without waiting, moves every file it replaces or
// removes into a private backup folder inside the game folder (".vesk2-translation-<pid>-
// <ms since boot>"), and on any failure puts everything back in reverse order. A run
// reports exactly one Result and never throws. Runs on the caller's thread; a window
// calls it on a worker.

#include <filesystem>

#include "translation/Result.h"
#include "translation/TransactionSystem.h"

namespace translation {

// The first part of every backup folder's name.
inline constexpr std::string_view kBackupFolderPrefix = ".vesk2-translation-";

Result install(const std::filesystem::path& gameFolder);
Result restore(const std::filesystem::path& gameFolder);

// The same runs with every outside operation going through `system`.
Result install(const std::filesystem::path& gameFolder, TransactionSystem& system);
Result restore(const std::filesystem::path& gameFolder, TransactionSystem& system);

// False when `path` or any of its prefixes ("/", "/a", "/a/b", ...) is a symbolic link
// (on Windows any reparse point: symbolic links, junctions, mount points; the walk starts
// at the root, "C:\", never at the bare drive "C:", which names its current folder).
// Prefixes that cannot be examined (they do not exist) are skipped. Never throws.
bool hasNoReparsePoint(const std::filesystem::path& path);

}  // namespace translation
