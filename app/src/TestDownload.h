#pragma once

// Test builds only (the end-to-end tests' executables; the shipped one has none of this):
// VESK2_TEST_DOCUMENT_FILE answers every download with that file's content and status
// 200; VESK2_TEST_DOCUMENT_URL sends the real transfer to a local test server.

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "remote/Fetch.h"

namespace app {

inline std::optional<boosters::FetchOperation> testDownload() {
#ifdef _WIN32
    const wchar_t* file = ::_wgetenv(L"VESK2_TEST_DOCUMENT_FILE");  // a wide path
#else
    const char* file = std::getenv("VESK2_TEST_DOCUMENT_FILE");
#endif
    if (file != nullptr) {
        std::ifstream in(std::filesystem::path(file), std::ios::binary);
        std::string body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        return [body](const std::atomic<bool>&) { return boosters::Response{200, body}; };
    }
    if (const char* url = std::getenv("VESK2_TEST_DOCUMENT_URL")) {
        std::string target = url;
        return [target](const std::atomic<bool>& cancel) {
            return boosters::fetchFrom(cancel, target);
        };
    }
    return std::nullopt;
}

}  // namespace app
