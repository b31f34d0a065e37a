#pragma once

// The thread runner of the payload reader: a fixed list of tasks shared out over a few
// threads.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace translation {

// Threads that decode blocks at once. Blocks need no memory beyond their output, but more
// threads than this would mostly wait on memory, and payload archives hold few blocks.
inline constexpr std::size_t kMaxDecodingThreads = 4;

// Runs task(0) ... task(count - 1) on this thread and up to kMaxDecodingThreads - 1 more,
// each thread taking the next task as it gets free. task returns false to stop the rest.
// The first exception is passed on once every thread has stopped.
template <class Task>
void runInParallel(std::size_t count, const Task& task) {
    if (count == 0) {
        return;
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex errorMutex;
    std::exception_ptr error;
    auto work = [&] {
        try {
            for (std::size_t t = next++; t < count && !stop; t = next++) {
                if (!task(t)) {
                    stop = true;
                }
            }
        } catch (...) {
            std::lock_guard lock(errorMutex);
            if (!error) {
                error = std::current_exception();
            }
            stop = true;
        }
    };
    const std::size_t helpers =
        std::min<std::size_t>(
            {std::max(1u, std::thread::hardware_concurrency()), kMaxDecodingThreads, count}) -
        1;
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < helpers; ++i) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer threads will do
        }
    }
    work();
    for (auto& thread : threads) {
        thread.join();
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

}  // namespace translation
