// Shortening paths so that their end stays visible (kit/Elision.h), measured in
// characters: every character is one unit wide, so a width is a number of characters.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "kit/Elision.h"

namespace {

// Characters, counted as their first bytes; combining marks count as characters too, so
// that a cut before one would show in the width.
int characters(std::string_view text) {
    int n = 0;
    for (char c : text) {
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return n;
}

TEST(ElisionTest, PathsKeepTheirEndAndCutOnlyBetweenCharacters) {
    struct Case {
        const char* what;
        std::string path;
        int width;
        std::string shown;
    };
    const Case kCases[] = {
        {"fits", "D:\\QUILLA Games\\苍澜之冠2\\VESK2", 40, "D:\\QUILLA Games\\苍澜之冠2\\VESK2"},
        {"fits exactly", "D:\\游戏\\VESK2", 11, "D:\\游戏\\VESK2"},
        {"the root, then whole folders from the end", "D:\\QUILLA Games\\苍澜之冠2\\VESK2", 20,
         "D:\\…\\苍澜之冠2\\VESK2"},
        {"then more of the start where it fits",
         "/home/玩家/.local/share/Steam/steamapps/common/VESK2", 36,
         "/home/…/Steam/steamapps/common/VESK2"},
        {"no room for the root beside the last folder", "D:\\QUILLA Games\\苍澜之冠2\\VESK2", 8,
         "…\\VESK2"},
        {"the last folder itself does not fit", "/home/玩家/游戏/苍澜之冠2国际服客户端", 8,
         "…2国际服客户端"},
        {"a separator at the end is kept with the last folder", "/mnt/游戏/ゲーム/게임/VESK2/", 13,
         "/…/게임/VESK2/"},
        {"a name without separators", "苍澜之冠2国际服客户端", 6, "…际服客户端"},
        {"a character outside the BMP stays whole", "/游戏/\U0001F3AE\U0001F3AE游戏", 5,
         "…\U0001F3AE\U0001F3AE游戏"},
        {"a combining mark stays with its letter", "/data/Cafe\u0301s", 3, "…s"},
        {"no room even for one character", "/games/VESK2", 1, "…"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string shown = kit::elidePath(c.path, c.width, characters);
        EXPECT_EQ(shown, c.shown);
        if (c.width > 1) {
            EXPECT_LE(characters(shown), c.width);
        }
    }
}

}  // namespace
