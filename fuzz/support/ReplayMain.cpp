// Replays the committed inputs of one fuzz program through its entry point, as ordinary
// GoogleTest cases: every file under <target>/regressions (inputs that once crashed or hung)
// and <target>/corpus (the seeds) becomes one test, so the regular build and its sanitizer
// build keep every fixed input fixed without needing clang or libFuzzer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// Defined by each replay program beside its entry point (fuzz/CMakeLists.txt writes them):
// the program's name and the folder of its committed inputs.
extern const char* const kReplayTarget;
extern const char* const kReplayInputs;

namespace {

class ReplayInput : public testing::Test {
public:
    explicit ReplayInput(std::filesystem::path file) : file_(std::move(file)) {}

    void TestBody() override {
        std::ifstream in(file_, std::ios::binary);
        ASSERT_TRUE(in) << "cannot read " << file_;
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>()};
        // A copy of exactly the input's size, so reading past its end is seen by AddressSanitizer.
        const auto copy = std::make_unique<std::uint8_t[]>(std::max<std::size_t>(bytes.size(), 1));
        std::copy(bytes.begin(), bytes.end(), copy.get());
        EXPECT_EQ(LLVMFuzzerTestOneInput(copy.get(), bytes.size()), 0);
    }

private:
    std::filesystem::path file_;
};

// GoogleTest names allow letters, digits and '_'.
std::string testName(const std::string& fileName) {
    std::string name = fileName;
    std::replace_if(
        name.begin(), name.end(), [](unsigned char c) { return !std::isalnum(c); }, '_');
    return name;
}

void registerFolder(const std::filesystem::path& folder, const std::string& suite) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        return;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        testing::RegisterTest(suite.c_str(), testName(file.filename().string()).c_str(), nullptr,
                              nullptr, __FILE__, __LINE__,
                              [file]() -> testing::Test* { return new ReplayInput(file); });
    }
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const std::filesystem::path inputs = kReplayInputs;
    const std::string target = kReplayTarget;
    registerFolder(inputs / "regressions", target + "_regressions");
    registerFolder(inputs / "corpus", target + "_corpus");
    return RUN_ALL_TESTS();
}
