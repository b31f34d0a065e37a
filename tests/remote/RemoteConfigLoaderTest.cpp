// The loader's states with fake download operations.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include "remote/RemoteConfigLoader.h"

namespace {

using boosters::RemoteConfig;
using boosters::RemoteConfigLoader;
using boosters::Response;
using State = RemoteConfigLoader::State;
using Clock = std::chrono::steady_clock;

constexpr const char* kGoodDocument = R"({"items":[{"name":"n"}],"updateVersion":"v9"})";
constexpr auto kPatience = std::chrono::seconds(10);  // bound for "finishes soon"

// The window's config before any document: recognisable, so an overwrite shows.
RemoteConfig marked() {
    RemoteConfig config;
    config.moreUrl = "untouched";
    return config;
}

// Polls like the window's timer until a download was consumed or patience runs out.
bool pollUntilConsumed(RemoteConfigLoader& loader, RemoteConfig& target) {
    const auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
        if (loader.poll(target)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

TEST(RemoteConfigLoaderTest, OutcomeOfOneDownload) {
    struct Case {
        const char* what;
        boosters::FetchOperation fetch;
        State final;
    };
    const Case cases[] = {
        {"200 with a good document",
         [](const auto&) {
             return Response{200, kGoodDocument};
         },
         State::Loaded},
        {"200 with a bad document",
         [](const auto&) {
             return Response{200, "bad JSON"};
         },
         State::Failed},
        {"good document under 404",
         [](const auto&) {
             return Response{404, kGoodDocument};
         },
         State::Failed},
        {"good document under 201",
         [](const auto&) {
             return Response{201, kGoodDocument};
         },
         State::Failed},
        {"no response", [](const auto&) { return Response{}; }, State::Failed},
        {"operation throws",
         [](const auto&) -> Response { throw std::runtime_error("no network"); }, State::Failed},
        {"operation throws a non-exception", [](const auto&) -> Response { throw 42; },
         State::Failed},
        {"no operation at all", boosters::FetchOperation{}, State::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RemoteConfigLoader loader(c.fetch);
        RemoteConfig target = marked();
        EXPECT_EQ(loader.state(), State::Idle);
        EXPECT_FALSE(loader.poll(target));  // nothing running yet
        ASSERT_TRUE(loader.start());
        EXPECT_EQ(loader.state(), State::Loading);
        EXPECT_FALSE(loader.start());  // one download at a time
        ASSERT_TRUE(pollUntilConsumed(loader, target));
        EXPECT_EQ(loader.state(), c.final);
        EXPECT_FALSE(loader.poll(target));  // consumed once
        if (c.final == State::Loaded) {
            ASSERT_EQ(target.items.size(), 1u);
            EXPECT_EQ(target.updateVersion, "v9");
            EXPECT_FALSE(loader.start());  // a loaded document is never fetched again
        } else {
            EXPECT_TRUE(target == marked());
        }
    }
}

TEST(RemoteConfigLoaderTest, PollWaitsForASlowDownload) {
    std::promise<void> release;
    auto released = release.get_future().share();
    RemoteConfigLoader loader([released](const auto&) {
        released.wait_for(kPatience);
        return Response{200, kGoodDocument};
    });
    RemoteConfig target = marked();
    ASSERT_TRUE(loader.start());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(loader.poll(target));
    EXPECT_FALSE(loader.start());
    EXPECT_EQ(loader.state(), State::Loading);
    EXPECT_TRUE(target == marked());
    release.set_value();
    ASSERT_TRUE(pollUntilConsumed(loader, target));
    EXPECT_EQ(loader.state(), State::Loaded);
}

TEST(RemoteConfigLoaderTest, FailedLoaderCanStartAgain) {
    auto calls = std::make_shared<std::atomic<int>>(0);
    RemoteConfigLoader loader([calls](const auto&) {
        return ++*calls == 1 ? Response{500, "oops"} : Response{200, kGoodDocument};
    });
    RemoteConfig target = marked();
    ASSERT_TRUE(loader.start());
    ASSERT_TRUE(pollUntilConsumed(loader, target));
    EXPECT_EQ(loader.state(), State::Failed);
    ASSERT_TRUE(loader.start());
    ASSERT_TRUE(pollUntilConsumed(loader, target));
    EXPECT_EQ(loader.state(), State::Loaded);
    EXPECT_EQ(calls->load(), 2);
}

// An operation whose copy fails once armed, standing in for a launch that cannot start.
struct CopyFailsWhenArmed {
    std::shared_ptr<std::atomic<bool>> armed = std::make_shared<std::atomic<bool>>(false);
    CopyFailsWhenArmed() = default;
    CopyFailsWhenArmed(const CopyFailsWhenArmed& other) : armed(other.armed) {
        if (armed->load()) {
            throw std::bad_alloc();
        }
    }
    Response operator()(const std::atomic<bool>&) const { return Response{200, kGoodDocument}; }
};

TEST(RemoteConfigLoaderTest, LaunchFailureGivesFailedAndAllowsARetry) {
    CopyFailsWhenArmed fetch;
    RemoteConfigLoader loader(fetch);
    fetch.armed->store(true);
    EXPECT_FALSE(loader.start());
    EXPECT_EQ(loader.state(), State::Failed);
    EXPECT_FALSE(loader.start());  // still failing
    EXPECT_EQ(loader.state(), State::Failed);
    fetch.armed->store(false);
    ASSERT_TRUE(loader.start());
    RemoteConfig target;
    ASSERT_TRUE(pollUntilConsumed(loader, target));
    EXPECT_EQ(loader.state(), State::Loaded);
}

TEST(RemoteConfigLoaderTest, DestructionCancelsAndWaits) {
    auto sawCancel = std::make_shared<std::atomic<bool>>(false);
    auto loader = std::make_unique<RemoteConfigLoader>([sawCancel](const auto& cancel) {
        // A download that stalls until it is cancelled (bounded, should the flag never come).
        const auto deadline = Clock::now() + kPatience;
        while (!cancel.load() && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        sawCancel->store(cancel.load());
        return Response{};
    });
    ASSERT_TRUE(loader->start());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto begin = Clock::now();
    loader.reset();
    EXPECT_LT(Clock::now() - begin, kPatience / 2);
    EXPECT_TRUE(sawCancel->load());  // set before the destructor returned: it waited
}

}  // namespace
