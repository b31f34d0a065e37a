#pragma once

// A throw-away home folder for one test: HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and
// WINEPREFIX point into a fresh temporary folder and are restored afterwards. On Windows,
// where the code under test reads no environment variable, only the folders are made. The
// folders lie in one named in Chinese, as a Chinese player's profile folder is.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "platform/FileSystem.h"
#include "platform/PathText.h"
#include "support/PlayerNames.h"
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
        for (int attempt = 0; attempt < 64 && root_.empty(); ++attempt) {
            const fs::path candidate =
                fs::temp_directory_path() / ("vesk2-game-" + std::to_string(random()));
            std::error_code error;
            if (fs::create_directory(candidate, error)) {
                root_ = candidate;
            }
        }
        ASSERT_FALSE(root_.empty());
        base_ = root_ / testsupport::chineseName();
        home_ = base_ / "home";
        fs::create_directories(home_);
#else
        std::string pattern = (fs::temp_directory_path() / "vesk2-game-XXXXXX").native();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        base_ = root_ / testsupport::chineseName();
        home_ = base_ / "home";
        fs::create_directories(home_);
        environment_.setPath("HOME", home_);
        environment_.setPath("XDG_DATA_HOME", base_ / "data");
        environment_.setPath("XDG_CONFIG_HOME", home_ / ".config");
        environment_.setPath("WINEPREFIX", home_ / ".wine");
#endif
    }

    void TearDown() override {
#ifdef _WIN32
        EXPECT_FALSE(platform::removeTree(root_));  // deep folders included
#else
        environment_.restore();
        std::error_code error;
        // Folders a test made unreadable must be opened up again to be removed.
        for (auto it = fs::recursive_directory_iterator(
                 root_, fs::directory_options::skip_permission_denied, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (it->is_directory(error) && !it->is_symlink(error)) {
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
            }
        }
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, error);
        fs::remove_all(root_, error);
#endif
    }

#ifndef _WIN32
    // Sets (or with nullopt unsets) an environment variable until the test ends.
    void setVariable(const std::string& name, std::optional<std::string> value) {
        environment_.set(name, std::move(value));
    }
#endif

    // The files and folders of a test, at any depth (the extended form on Windows).
    static void writeFile(const fs::path& path, std::string_view bytes) {
        std::error_code error;
        platform::createFolders(path.parent_path(), error);
        std::ofstream out(platform::extendedPath(path), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good()) << path;
    }

    static std::string readFile(const fs::path& path) {
        std::ifstream in(platform::extendedPath(path), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // A folder that an acceptable game folder would be: existing and not empty.
    static fs::path makeGameFolder(const fs::path& folder) {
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
        for (const char c : platform::utf8FromPath(path).value_or("")) {
            text += c == '\\' ? std::string("\\\\") : std::string(1, c);
        }
        return text;
    }

    fs::path root_;  // the fresh temporary folder, removed at the end
    fs::path base_;  // the profile folder inside it
    fs::path home_;

#ifndef _WIN32
private:
    testsupport::ScopedEnvironment environment_;
#endif
};

}  // namespace gametest
