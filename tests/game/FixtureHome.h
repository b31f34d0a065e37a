#pragma once

// A throw-away home folder for one test: HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and
// WINEPREFIX point into a fresh temporary folder and are restored afterwards. On Windows,
// where the code under test reads no environment variable, only the folders are made.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#ifndef _WIN32
#include "support/ScopedEnvironment.h"
#endif

namespace gametest {

namespace fs = std::filesystem;

class FixtureHome : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef _WIN32
        std::random_device random;
        for (int attempt = 0; attempt < 64 && base_.empty(); ++attempt) {
            const fs::path candidate =
                fs::temp_directory_path() / ("vesk2-game-" + std::to_string(random()));
            std::error_code error;
            if (fs::create_directory(candidate, error)) {
                base_ = candidate;
            }
        }
        ASSERT_FALSE(base_.empty());
        home_ = base_ / "home";
        fs::create_directories(home_);
#else
        std::string pattern = (fs::temp_directory_path() / "vesk2-game-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        base_ = pattern;
        home_ = base_ / "home";
        fs::create_directories(home_);
        setVariable("HOME", home_.string());
        setVariable("XDG_DATA_HOME", (base_ / "data").string());
        setVariable("XDG_CONFIG_HOME", (home_ / ".config").string());
        setVariable("WINEPREFIX", (home_ / ".wine").string());
#endif
    }

    void TearDown() override {
#ifndef _WIN32
        environment_.restore();
#endif
        std::error_code error;
        // Folders a test made unreadable must be opened up again to be removed.
        for (auto it = fs::recursive_directory_iterator(
                 base_, fs::directory_options::skip_permission_denied, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (it->is_directory(error) && !it->is_symlink(error)) {
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
            }
        }
        fs::permissions(base_, fs::perms::owner_all, fs::perm_options::add, error);
        fs::remove_all(base_, error);
    }

#ifndef _WIN32
    // Sets (or with nullopt unsets) an environment variable until the test ends.
    void setVariable(const std::string& name, std::optional<std::string> value) {
        environment_.set(name, std::move(value));
    }
#endif

    static void writeFile(const fs::path& path, std::string_view bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good()) << path;
    }

    static std::string readFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // A folder that an acceptable game folder would be: existing and not empty.
    static fs::path makeGameFolder(const fs::path& folder) {
        fs::create_directories(folder);
        writeFile(folder / "VESK2.exe", "MZ");
        return folder;
    }

    // UTF-16LE bytes (no mark) for ASCII or UTF-8 text given as char16_t literal.
    static std::string utf16le(std::u16string_view text) {
        std::string bytes;
        for (const char16_t unit : text) {
            bytes.push_back(static_cast<char>(unit & 0xFF));
            bytes.push_back(static_cast<char>(unit >> 8));
        }
        return bytes;
    }

    // A path as Steam's library list writes it: UTF-8, backslashes doubled.
    static std::string vdfText(const fs::path& path) {
        std::string text;
        for (const char c : std::string(reinterpret_cast<const char*>(path.u8string().c_str()))) {
            text += c == '\\' ? std::string("\\\\") : std::string(1, c);
        }
        return text;
    }

    fs::path base_;
    fs::path home_;

#ifndef _WIN32
private:
    testsupport::ScopedEnvironment environment_;
#endif
};

}  // namespace gametest
