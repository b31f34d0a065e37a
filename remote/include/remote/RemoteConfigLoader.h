#pragma once

// Runs the download of the remote document on a worker thread for the window, which polls
// it from its own thread and takes the accepted document over.

#include <atomic>
#include <future>
#include <memory>

#include "remote/Fetch.h"
#include "remote/RemoteConfig.h"

namespace boosters {

// States and transitions:
//
//   Idle    --start launched-->        Loading
//   Idle    --start failed to launch-> Failed
//   Loading --poll: 200 + accepted-->  Loaded   (the document replaces the target)
//   Loading --poll: anything else-->   Failed   (the target is left alone)
//   Failed  --start launched-->        Loading
//   Failed  --start failed to launch-> Failed
//   Loaded  is final: the document is accepted at most once.
//
// Every member is called on the owner's thread; only the fetch operation runs elsewhere.
class RemoteConfigLoader {
public:
    enum class State { Idle = 0, Loading = 1, Loaded = 2, Failed = 3 };

    explicit RemoteConfigLoader(FetchOperation fetch);
    // Sets the cancel flag, then waits for a download that is still running.
    ~RemoteConfigLoader();

    RemoteConfigLoader(const RemoteConfigLoader&) = delete;
    RemoteConfigLoader& operator=(const RemoteConfigLoader&) = delete;

    // Launches the download on a thread of its own. False, and nothing launched, while
    // Loading, after Loaded, or when no thread could be started (the state is then Failed).
    bool start();

    // Consumes a finished download: true when one was consumed in this call, whatever its
    // outcome. False, and nothing changed, when not Loading or the download is still running.
    bool poll(RemoteConfig& target);

    State state() const { return state_; }

private:
    FetchOperation fetch_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    std::future<Response> pending_;
    State state_ = State::Idle;
};

}  // namespace boosters
