// The payload reader's verdict and bytes on every archive kept in the repository (the fuzz
// seeds and regressions, the test fixtures), against one recorded list that both systems
// check, so that they cannot drift apart.
//
// After adding an archive, rewrite the list on Linux with VESK2_WRITE_ARCHIVE_VERDICTS=1
// and check each new line (the fuzz programs' oracle judges the same archives).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "Crc32.h"
#include "TestSupport.h"
#include "translation/Payload.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSourceRoot = VESK2_TEST_SOURCE_ROOT;
const fs::path kVerdicts = kSourceRoot / "tests/translation/fixtures/archive-verdicts.txt";
const char* const kFolders[] = {
    "fuzz/payload_archive/corpus", "fuzz/payload_archive/regressions",
    "fuzz/strict_payload/corpus",  "fuzz/strict_payload/regressions",
    "tests/translation/fixtures",
};

// "refused", or "ok <size> <crc32> <size> <crc32>" for the two payload files.
std::string verdictOf(const fs::path& archive) {
    const auto bytes = testsupport::readBytes(archive);
    translation::PayloadData data;
    if (!translation::extractPayload(bytes, data)) {
        return "refused";
    }
    std::ostringstream out;
    out << "ok";
    for (const auto& file : data) {
        char crc[9];
        std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(translation::crc32(file)));
        out << ' ' << file.size() << ' ' << crc;
    }
    return out.str();
}

TEST(ArchiveVerdicts, EveryKeptArchiveGetsItsRecordedVerdict) {
    std::map<std::string, std::string> actual;
    for (const char* folder : kFolders) {
        for (const auto& entry : fs::directory_iterator(kSourceRoot / folder)) {
            if (entry.path().extension() == ".7z") {
                const std::string name =
                    entry.path().lexically_relative(kSourceRoot).generic_string();
                actual[name] = verdictOf(entry.path());
            }
        }
    }
    ASSERT_FALSE(actual.empty());
#ifndef _WIN32
    if (std::getenv("VESK2_WRITE_ARCHIVE_VERDICTS") != nullptr) {
        std::ofstream out(kVerdicts, std::ios::binary | std::ios::trunc);
        for (const auto& [name, verdict] : actual) {
            out << name << ' ' << verdict << '\n';
        }
        GTEST_SKIP() << "rewrote " << kVerdicts;
    }
#endif
    std::map<std::string, std::string> recorded;
    std::ifstream in(kVerdicts, std::ios::binary);
    ASSERT_TRUE(in) << kVerdicts;
    for (std::string line; std::getline(in, line);) {
        const auto space = line.find(' ');
        ASSERT_NE(space, std::string::npos) << line;
        recorded[line.substr(0, space)] = line.substr(space + 1);
    }
    for (const auto& [name, verdict] : actual) {
        const auto found = recorded.find(name);
        if (found == recorded.end()) {
            ADD_FAILURE() << name << " is not in the list (" << verdict << ")";
        } else {
            EXPECT_EQ(verdict, found->second) << name;
        }
    }
    for (const auto& [name, verdict] : recorded) {
        EXPECT_TRUE(actual.contains(name)) << name << " is listed but gone";
    }
}

}  // namespace
