/*
 * Checks readProfileString and writeProfileString on a single profile.ini under the fixture's
 * folder. Reads cover UTF-16LE, UTF-16BE, UTF-8 with a mark and plain 8-bit files, with names
 * matched without regard to case, blanks trimmed and one pair of quotes removed. Writes must
 * change only the one key while keeping the file's encoding, line breaks and other lines. In
 * UTF-16 files, bytes that are not UTF-8 travel as lone surrogates U+DC80..U+DCFF, one per byte.
 * Every case first rewrites the file with writeFile, so no case depends on another's result.
 */
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <optional>

#include "FixtureHome.h"
#include "game/ProfileFile.h"
#include "support/Utf8Cases.h"

namespace gametest {
namespace {

using game::readProfileString;
using game::writeProfileString;

// The UTF-16LE byte order mark. Put before utf16le(...) text, it makes a file the code reads and
// writes as UTF-16LE.
const std::string kMark = "\xFF\xFE";

class ProfileFileTest : public FixtureHome {
protected:
    fs::path file() const { return base_ / "profile.ini"; }
};

// expected is std::nullopt both when the key is not found and when its value is refused as
// unreadable.
struct ReadCase {
    const char* name;
    std::string bytes;
    const char* section;
    const char* key;
    std::optional<std::string> expected;
};

TEST_F(ProfileFileTest, ReadsLikeTheWindowsProfileFunctions) {
    const std::u16string chinese = u"[Steam]\r\nPath=/游戏/苍澜之冠2\r\n";
    // Worked rows. "only one pair removed" turns `""q""` into `"q"`. "escaped byte" turns U+DCFF
    // back into the byte 0xFF. U+DCC3 U+DCA9 would give C3 A9, a valid UTF-8 sequence the writer
    // stores as the character itself, so it is refused. U+DC41 lies below U+DC80 and is refused.
    // The pair D800 DC80 is the character U+10080, read as F0 90 82 80. The std::string lengths 14
    // and 10 keep the embedded NUL bytes that a plain literal would cut off.
    const ReadCase cases[] = {
        {"utf16le", kMark + utf16le(u"[Steam]\r\nPath=/g\r\n"), "Steam", "Path", "/g"},
        {"utf16le chinese", kMark + utf16le(chinese), "Steam", "Path", "/游戏/苍澜之冠2"},
        {"utf16be", "\xFE\xFF" + std::string("\0[\0S\0]\0\n\0k\0=\0v", 14), "S", "k", "v"},
        {"utf8 mark", "\xEF\xBB\xBF[S]\nk=\xE6\xB8\xB8", "S", "k", "\xE6\xB8\xB8"},
        {"names ignore case, blanks trimmed", "  [ sTeAm ]  \n  pATH   =   /g x  \n", "Steam",
         "Path", "/g x"},
        {"double quotes removed", "[S]\nk = \" spaced \" \n", "S", "k", " spaced "},
        {"single quotes removed", "[S]\nk='q'\n", "S", "k", "q"},
        {"only one pair removed", "[S]\nk=\"\"q\"\"\n", "S", "k", "\"q\""},
        {"unmatched quotes kept", "[S]\nk=\"q'\n", "S", "k", "\"q'"},
        {"lone quote kept", "[S]\nk=\"\n", "S", "k", "\""},
        {"first key wins", "[S]\nk=1\nK=2\n", "S", "k", "1"},
        {"only the first section counts", "[S]\na=1\n[T]\n[S]\nk=2\n", "S", "k", std::nullopt},
        {"key without equals is empty", "[S]\nk\n", "S", "k", ""},
        {"no line break at the end", "[S]\nk=v", "S", "k", "v"},
        {"lines before any section ignored", "k=0\n[S]\n", "S", "k", std::nullopt},
        {"missing section", "[T]\nk=v\n", "S", "k", std::nullopt},
        {"comment is no key", "[S]\n;k=v\n", "S", "k", std::nullopt},
        {"NUL in value refused", std::string("[S]\nk=a\0b\n", 10), "S", "k", std::nullopt},
        {"lone surrogate refused", kMark + utf16le(u"[S]\nk=") + std::string("\x00\xD8", 2), "S",
         "k", std::nullopt},
        // Lone U+DC80..U+DCFF are escaped bytes, but only in the form the writer makes.
        {"escaped byte", kMark + utf16le(u"[S]\nk=/g\xDCFF"), "S", "k", "/g\xFF"},
        {"escaped bytes that would be UTF-8 refused", kMark + utf16le(u"[S]\nk=\xDCC3\xDCA9"), "S",
         "k", std::nullopt},
        {"surrogate below the escapes refused", kMark + utf16le(u"[S]\nk=\xDC41"), "S", "k",
         std::nullopt},
        {"pair is a character, no escape", kMark + utf16le(u"[S]\nk=\xD800\xDC80"), "S", "k",
         "\xF0\x90\x82\x80"},
    };
    for (const auto& c : cases) {
        writeFile(file(), c.bytes);
        EXPECT_EQ(readProfileString(file(), c.section, c.key), c.expected) << c.name;
    }
    // A file that does not exist reads as no value, not as an empty one.
    fs::remove(file());
    EXPECT_EQ(readProfileString(file(), "S", "k"), std::nullopt) << "missing file";
}

// Every write uses the key "Path", so after is the whole file expected once that key is set to
// value.
struct WriteCase {
    const char* name;
    std::string before;
    const char* section;
    const char* value;
    std::string after;
};

TEST_F(ProfileFileTest, WritingChangesOnlyThatKey) {
    // A replaced line keeps the key's spelling and indentation but loses the spaces around "=" and
    // the old inline comment. A new key goes after the section's last non-blank line. New lines
    // follow the file's line break, CRLF when it has none yet. An empty file becomes 8-bit rather
    // than UTF-16, and bytes that are not UTF-8 in an 8-bit file are kept.
    const WriteCase cases[] = {
        {"replaced in place, spelling and neighbours kept",
         "; made by hand\r\n[QUILLA]\r\nPath=/q\r\n\r\n[Steam]\r\n  path = /old ; x\r\nOther=1\r\n",
         "Steam", "/new",
         "; made by hand\r\n[QUILLA]\r\nPath=/q\r\n\r\n[Steam]\r\n  path=/new\r\nOther=1\r\n"},
        {"added after the section's last line, before the blank",
         "[Steam]\nOther=1\n\n[QUILLA]\nPath=/q\n", "Steam", "/new",
         "[Steam]\nOther=1\nPath=/new\n\n[QUILLA]\nPath=/q\n"},
        {"section added at the end, unended last line finished", "[QUILLA]\r\nPath=/q", "Steam",
         "/new", "[QUILLA]\r\nPath=/q\r\n[Steam]\r\nPath=/new\r\n"},
        {"section header as last unended line", "[Steam]", "Steam", "/new",
         "[Steam]\r\nPath=/new\r\n"},
        {"key without value gets one", "[Steam]\nPath\nX=1\n", "Steam", "/new",
         "[Steam]\nPath=/new\nX=1\n"},
        {"empty file stays 8-bit", "", "Steam", "/new", "[Steam]\r\nPath=/new\r\n"},
        {"only first section of the name", "[Steam]\nA=1\n[Steam]\nPath=/x\n", "Steam", "/new",
         "[Steam]\nA=1\nPath=/new\n[Steam]\nPath=/x\n"},
        {"utf16le kept", kMark + utf16le(u"[Steam]\r\nPath=/a\r\n"), "QUILLA", "/游戏",
         kMark + utf16le(u"[Steam]\r\nPath=/a\r\n[QUILLA]\r\nPath=/游戏\r\n")},
        {"8-bit bytes that are not UTF-8 survive", "[X]\nk=\xE9\xFF\n", "Steam", "/new",
         "[X]\nk=\xE9\xFF\n[Steam]\nPath=/new\n"},
    };
    for (const auto& c : cases) {
        writeFile(file(), c.before);
        EXPECT_TRUE(writeProfileString(file(), c.section, "Path", c.value)) << c.name;
        EXPECT_EQ(readFile(file()), c.after) << c.name;
    }
}

TEST_F(ProfileFileTest, ValuesReadBackAsWritten) {
    // Reading trims blanks and strips one matching pair of quotes, so these values, with edge
    // blanks, quotes, "=" or nothing at all, test that what the writer stores reads back
    // unchanged. Each one starts from a file holding only the mark, an empty UTF-16LE file.
    for (const char* value : {" lead", "trail ", "\"quoted\"", "'q'", "a = b", "", "\"", "x\"y'"}) {
        writeFile(file(), kMark);
        ASSERT_TRUE(writeProfileString(file(), "S", "k", value)) << value;
        EXPECT_EQ(readProfileString(file(), "S", "k"), std::string(value)) << readFile(file());
    }
}

// Value bytes that are not UTF-8 are escaped in a UTF-16 file, one lone surrogate each;
// what is valid UTF-8 around them is written as usual.
TEST_F(ProfileFileTest, ValuesThatAreNotUtf8AreEscapedInUtf16Files) {
    struct Case {
        const char* name;
        std::string value;
        std::u16string written;
    };
    // Each byte that does not start a complete, valid sequence becomes U+DC00 plus that byte. In
    // the second row the cut E6 B8 is escaped byte by byte, and the whole E6 B8 B8 after it is
    // written as its character.
    const Case cases[] = {
        {"stray bytes", "/g\xE9/\xFF", u"/g\xDCE9/\xDCFF"},
        {"cut sequence before a valid one", "\xE6\xB8\xE6\xB8\xB8", u"\xDCE6\xDCB8游"},
        {"overlong form", "\xC0\xAF", u"\xDCC0\xDCAF"},
        {"encoded surrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
        {"cut at the end", "a\xF0\x9F\x98", u"a\xDCF0\xDC9F\xDC98"},
    };
    for (const auto& c : cases) {
        // Removing the file makes the write create a new one, which is UTF-16LE, so the escapes
        // appear.
        fs::remove(file());
        ASSERT_TRUE(writeProfileString(file(), "S", "k", c.value)) << c.name;
        EXPECT_EQ(readFile(file()), kMark + utf16le(u"[S]\r\nk=" + c.written + u"\r\n")) << c.name;
        EXPECT_EQ(readProfileString(file(), "S", "k"), c.value) << c.name;
    }
}

// The shared UTF-8 table through a UTF-16 settings file: valid text is written as its
// UTF-16 and read back; other bytes come back as they were (escaped on the way); a NUL byte
// cannot be held and leaves the file alone.
TEST_F(ProfileFileTest, SharedUtf8CasesRoundTripThroughUtf16Files) {
    const std::string before = kMark + utf16le(u"[S]\r\nk=v\r\n");
    // Only rows marked valid have a known UTF-16 form to compare bytes with. The others are
    // checked only by reading the value back.
    for (const auto& c : testsupport::kUtf8Cases) {
        SCOPED_TRACE(c.name);
        const std::string value(c.bytes);
        writeFile(file(), before);
        // A NUL cannot sit in a profile value, so the write must fail and leave every byte of the
        // file as it was.
        if (value.find('\0') != std::string::npos) {
            EXPECT_FALSE(writeProfileString(file(), "S", "k", value));
            EXPECT_EQ(readFile(file()), before);
            continue;
        }
        ASSERT_TRUE(writeProfileString(file(), "S", "k", value));
        if (c.valid) {
            EXPECT_EQ(readFile(file()),
                      kMark + utf16le(u"[S]\r\nk=" + std::u16string(c.utf16) + u"\r\n"));
        }
        EXPECT_EQ(readProfileString(file(), "S", "k"), value);
    }
}

TEST_F(ProfileFileTest, RefusesWhatAProfileCannotHoldAndLeavesTheFile) {
    const std::string before = kMark + utf16le(u"[S]\r\nk=v\r\n");
    struct Refused {
        const char* section;
        const char* key;
        std::string value;
    };
    // Refused, in order: line breaks and NUL in the value; "]" in a section name; "=" in a key; an
    // empty section name; a key with a leading blank, which reading would trim; and a key that is
    // not UTF-8.
    const Refused cases[] = {
        {"S", "k", "a\nb"}, {"S", "k", "a\rb"},  {"S", "k", std::string("a\0b", 3)},
        {"S]", "k", "v"},   {"S", "k=", "v"},    {"", "k", "v"},
        {"S", " k", "v"},   {"S", "k\xFF", "v"},  // a name that is not UTF-8
    };
    for (const auto& c : cases) {
        writeFile(file(), before);
        EXPECT_FALSE(writeProfileString(file(), c.section, c.key, c.value)) << c.value;
        EXPECT_EQ(readFile(file()), before);
    }
}

// With no file present the first write creates a UTF-16LE file with CRLF lines, unlike the empty
// 8-bit file in the write cases.
TEST_F(ProfileFileTest, MissingFileIsCreatedInUtf16) {
    ASSERT_TRUE(writeProfileString(file(), "Steam", "Path", "/g"));
    EXPECT_EQ(readFile(file()), kMark + utf16le(u"[Steam]\r\nPath=/g\r\n"));
}

// Modes and links of POSIX; tests/game/windows has the Windows counterparts.
#ifndef _WIN32
TEST_F(ProfileFileTest, ReplacementLeavesNoTemporaryFileAndKeepsModeAndLinks) {
    // profile.ini is a symbolic link to real/user.ini, whose mode is set to 0640 before the write.
    const fs::path real = base_ / "real" / "user.ini";
    writeFile(real, "[S]\nk=1\n");
    ::chmod(real.c_str(), 0640);
    fs::create_symlink(real, file());

    ASSERT_TRUE(writeProfileString(file(), "S", "k", "2"));
    // The link must still be a link, and the new text must land in its target.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file())));
    EXPECT_EQ(readFile(real), "[S]\nk=2\n");
    struct stat info {};
    ASSERT_EQ(::stat(real.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // real/ must hold exactly one entry afterwards, so nothing is left beside the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(real.parent_path()), fs::directory_iterator()),
              1);
}

TEST_F(ProfileFileTest, FailedReplacementKeepsTheOldContent) {
    // Root is not bound by the folder's permissions, so the write would succeed and the test would
    // prove nothing.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind root";
    }
    const fs::path folder = base_ / "locked";
    writeFile(folder / "user.ini", "[S]\nk=1\n");
    // The folder keeps read and search but loses write permission, so nothing new can be made in
    // it and the write must fail with the old text intact.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(writeProfileString(folder / "user.ini", "S", "k", "2"));
    EXPECT_EQ(readFile(folder / "user.ini"), "[S]\nk=1\n");
}
#endif

}  // namespace
}  // namespace gametest
