#pragma once

#include <filesystem>

namespace translation {

// True when the game folder holds the localisation: `gameFolder` is absolute and both
// payload files exist under it as regular files (links followed). Sizes and contents are
// not compared. Every file-system error counts as "not localised"; never throws for them.
bool isTranslated(const std::filesystem::path& gameFolder);

}  // namespace translation
