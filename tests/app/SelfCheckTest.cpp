// The self-check script over the headless host: it passes on the real window, and a step
// that cannot hold is named.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/SelfCheck.h"
#include "hosts/HeadlessHost.h"
#include "kit/Skin.h"
#include "platform/FileSystem.h"
#include "platform/PathText.h"
#include "platform/System.h"
#include "support/PlayerNames.h"
#include "support/ScopedEnvironment.h"
#include "ui/MainWindow.h"
#include "ui/SkinPackage.h"

namespace {

namespace fs = std::filesystem;

// Runs the headless host's time forward while worker threads run in real time.
app::EventPump headlessPump(hosts::HeadlessHost& host) {
    return [&host](const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        bool answer = done();
        while (!answer && std::chrono::steady_clock::now() < deadline) {
            host.advance(10);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            answer = done();
        }
        return answer;
    };
}

std::string readAll(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, file))
        text += buffer;
    return text;
}

class SelfCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        skin_ = ui::loadSkinPackage();
        ASSERT_NE(skin_, nullptr);
        std::string error;
        fixture_ = app::SelfCheckFixture::prepare(&error);
        ASSERT_NE(fixture_, nullptr) << error;
        root_ = fixture_->root();
        if (log_ == nullptr) {
            log_ = std::tmpfile();
        }
        ASSERT_NE(log_, nullptr);
    }
    void TearDown() override {
        if (log_)
            std::fclose(log_);
    }

    // Runs the check on a window built with `download` in place of the fixture's own.
    bool run(boosters::FetchOperation download) {
        ui::MainWindow window(*skin_, fixture_->settingsFile(), std::move(download),
                              fixture_->desktop());
        window.setRequestObserver(fixture_->observer());
        hosts::HeadlessHost host;
        if (!host.open(window))
            return false;
        return app::runSelfCheck(window, *fixture_, headlessPump(host), log_);
    }

    std::unique_ptr<kit::Skin> skin_;
    std::unique_ptr<app::SelfCheckFixture> fixture_;
    fs::path root_;
    std::FILE* log_ = nullptr;
};

TEST_F(SelfCheckTest, PassesOnTheRealWindowAndCleansUp) {
    EXPECT_TRUE(run(fixture_->inputs().fetch)) << readAll(log_);
    const std::string log = readAll(log_);
    EXPECT_NE(log.find("step 8 passed: Escape closes the dialog"), std::string::npos) << log;
    EXPECT_NE(log.find("self-check: passed"), std::string::npos);
    // The localisation came and went inside the private game folder only.
    for (const auto& file : translation::payloadFiles) {
        EXPECT_FALSE(fs::exists(fixture_->gameFolder() / file.relativePath()));
    }
    fixture_.reset();
    EXPECT_FALSE(fs::exists(root_));
}

// A player's temporary folder (TMP and TEMP on Windows, TMPDIR on Linux) in folders named in
// every script: the private game folder lies there, and the real window's install and
// restore in it pass.
class SelfCheckInPlayersTemporaryFolder : public SelfCheckTest {
protected:
    void SetUp() override {
        base_ = fs::temp_directory_path() /
                ("vesk2-self-check-temp-" + std::to_string(platform::processId()));
        temp_ = base_ / testsupport::allPlayerNames();
        std::error_code error;
        platform::createFolders(temp_, error);
        ASSERT_FALSE(error) << error.message();
        // The C library's tmpfile() cannot use such a folder on Windows (it takes the ANSI
        // form of the path); the log is made before.
        log_ = std::tmpfile();
        for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
            environment_.setPath(name, temp_);
        }
        SelfCheckTest::SetUp();
    }
    void TearDown() override {
        SelfCheckTest::TearDown();
        environment_.restore();
        EXPECT_FALSE(platform::removeTree(base_));
    }

    fs::path base_;
    fs::path temp_;
    testsupport::ScopedEnvironment environment_;
};

TEST_F(SelfCheckInPlayersTemporaryFolder, Passes) {
    std::error_code error;
    const fs::path realTemp = platform::finalPath(temp_, error);
    ASSERT_EQ(fixture_->gameFolder().native().rfind(realTemp.native(), 0), 0u)
        << platform::displayPath(fixture_->gameFolder());
    EXPECT_TRUE(run(fixture_->inputs().fetch)) << readAll(log_);
    fixture_.reset();
    EXPECT_TRUE(platform::isEmpty(temp_, error));
}

TEST_F(SelfCheckTest, NamesTheFirstStepThatFails) {
    // Without the document the script must stop at its third step, before any install.
    EXPECT_FALSE(run([](const std::atomic<bool>&) { return boosters::Response{}; }));
    const std::string log = readAll(log_);
    EXPECT_NE(log.find("step 3 failed: the remote document is loaded"), std::string::npos) << log;
    EXPECT_EQ(log.find("step 4"), std::string::npos) << log;
    EXPECT_NE(log.find("self-check: FAILED"), std::string::npos);
}

}  // namespace
