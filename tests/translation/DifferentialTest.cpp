// The payload reader against `7zz x` over the differential table: archives of the payload's
// layout packed at build time by 7zz (with every option that matters to a reader) and by
// py7zr (other header encodings), with what 7zz unpacked from each
// (make_differential_archives.py). Every archive the table expects accepted must give
// exactly 7zz's bytes; every other one must be refused with its rule. The same table runs
// on Linux and, under Wine, on Windows.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "translation/Payload.h"

namespace fs = std::filesystem;

namespace {

const fs::path kTable = VESK2_TEST_DIFFERENTIAL;

struct Case {
    std::string name;
    bool accepted = false;
    std::string rule;  // words of the refusal reason
};

std::vector<Case> readCases() {
    std::vector<Case> cases;
    std::ifstream in(kTable / "cases.txt", std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        Case c;
        std::string verdict;
        words >> c.name >> verdict;
        c.accepted = verdict == "accept";
        std::getline(words >> std::ws, c.rule);
        cases.push_back(c);
    }
    return cases;
}

TEST(Differential, EveryArchiveGivesWhatSevenZipUnpacks) {
    const auto cases = readCases();
    ASSERT_FALSE(cases.empty()) << kTable / "cases.txt";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto archive = testsupport::readBytes(kTable / (c.name + ".7z"));
        ASSERT_FALSE(archive.empty());
        translation::PayloadData data;
        const bool accepted = translation::extractPayload(archive, data);
        const std::string reason = translation::payloadRefusalReason(archive);
        ASSERT_EQ(accepted, c.accepted) << reason;
        if (!c.accepted) {
            EXPECT_NE(reason.find(c.rule), std::string::npos) << reason;
            continue;
        }
        EXPECT_EQ(reason, "");
        for (std::size_t i = 0; i < translation::kPayloadFileCount; ++i) {
            const auto expected = testsupport::readBytes(
                kTable / c.name / translation::payloadFiles[i].relativePath());
            ASSERT_FALSE(expected.empty()) << translation::payloadFiles[i].path;
            EXPECT_TRUE(data[i] == expected) << translation::payloadFiles[i].path;
        }
    }
}

}  // namespace
