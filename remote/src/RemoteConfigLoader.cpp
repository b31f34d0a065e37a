#include "remote/RemoteConfigLoader.h"

#include <chrono>
#include <utility>

namespace boosters {

RemoteConfigLoader::RemoteConfigLoader(FetchOperation fetch)
    : fetch_(std::move(fetch)), cancel_(std::make_shared<std::atomic<bool>>(false)) {}

RemoteConfigLoader::~RemoteConfigLoader() {
    cancel_->store(true);
    // A future from std::async blocks in its destructor until the task has returned; the
    // task keeps its own references to the operation and the flag.
    pending_ = {};
}

bool RemoteConfigLoader::start() {
    if (state_ == State::Loading || state_ == State::Loaded) {
        return false;
    }
    try {
        pending_ = std::async(std::launch::async, [fetch = fetch_, cancel = cancel_]() {
            try {
                return fetch ? fetch(*cancel) : Response{};
            } catch (...) {
                return Response{};  // any failure of the download is "no response"
            }
        });
    } catch (...) {  // no thread, no memory, or the operation could not be copied
        state_ = State::Failed;
        return false;
    }
    state_ = State::Loading;
    return true;
}

bool RemoteConfigLoader::poll(RemoteConfig& target) {
    if (state_ != State::Loading || !pending_.valid() ||
        pending_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        return false;
    }
    Response response;
    try {
        response = pending_.get();  // the future is empty from here on
    } catch (...) {
        response = Response{};
    }
    RemoteConfig config;
    if (response.status == 200 && parseRemoteConfig(response.body, config)) {
        target = std::move(config);
        state_ = State::Loaded;
    } else {
        state_ = State::Failed;
    }
    return true;
}

}  // namespace boosters
