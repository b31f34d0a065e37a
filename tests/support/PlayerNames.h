#pragma once

// The names players' folders really have, as one table for every test that makes a folder
// a player would pick, install into or run from: the game folder, the executable's folder,
// the temporary folder, the per-user data folder. Each is UTF-8 text, turned into a path
// by the one conversion the program uses (platform::pathFromUtf8).
//
// On Windows the ANSI code page of a Chinese system (936) cannot hold the Vietnamese name
// nor the character outside the Basic Multilingual Plane; any conversion through a narrow
// string (`path::string()`, `path(std::string)`) loses them. On Linux a name need not be
// UTF-8 at all: the last entry is stray bytes, for Linux only.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PathText.h"

namespace testsupport {

struct PlayerName {
    std::string_view name;  // a valid GoogleTest name, for traces
    std::string_view text;  // the folder name, UTF-8 (but for NotUtf8)
    bool linuxOnly = false;
};

using namespace std::string_view_literals;

inline constexpr PlayerName kPlayerNames[] = {
    {"Chinese", "苍澜之冠2 游戏"sv},
    {"Japanese", "ゲーム・フォルダ"sv},
    {"Korean", "게임 폴더"sv},
    {"Space", "QUILLA Games"sv},
    // U+2000B, a CJK character of extension B: a surrogate pair in UTF-16.
    {"OutsideBmp", "\xF0\xA0\x80\x8B游戏"sv},
    // In no ANSI code page of a Chinese or Western system.
    {"NotInAnsiCodePage", "Trò chơi Tiếng Việt"sv},
    {"NotUtf8", "bad\xFF\xFE name"sv, true},
};

// The names of kPlayerNames that this system's paths can hold.
inline std::vector<PlayerName> playerNames() {
    std::vector<PlayerName> names;
    for (const auto& name : kPlayerNames) {
#ifdef _WIN32
        if (name.linuxOnly) {
            continue;
        }
#endif
        names.push_back(name);
    }
    return names;
}

inline std::filesystem::path playerPath(const PlayerName& name) {
    return platform::pathFromUtf8(name.text);
}

// The Chinese name alone: a profile (user) folder as a Chinese player's system names it.
inline std::filesystem::path chineseName() {
    return playerPath(kPlayerNames[0]);
}

// All of them in one path: "苍澜之冠2 游戏/ゲーム・フォルダ/...", the place where one test
// meets every name at once. Without `notUtf8` the Linux name that is not UTF-8 is left out,
// for fixtures whose paths pass through files that hold UTF-8 (Steam's library list).
inline std::filesystem::path allPlayerNames(bool notUtf8 = true) {
    std::filesystem::path path;
    for (const auto& name : playerNames()) {
        if (notUtf8 || !name.linuxOnly) {
            path /= playerPath(name);
        }
    }
    return path;
}

// A relative path of at least `characters` characters, made of folder names of 60 Chinese
// characters each (180 bytes: a Linux file name holds 255), for paths longer than Windows'
// classic limit of 260.
inline std::filesystem::path deepFolder(std::size_t characters) {
    std::string name;
    for (int i = 0; i < 60; ++i) {
        name += (i % 2 == 0) ? "长" : "径";
    }
    std::filesystem::path path;
    for (std::size_t length = 0; length < characters; length += 61) {
        path /= platform::pathFromUtf8(name);
    }
    return path;
}

}  // namespace testsupport
