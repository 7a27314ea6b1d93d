#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvex::scores {

// The threads that replay proofs, apart from the network's and the writer's, so a flood of proofs
// can never delay an answer to the game's query. Bounded: a job past `threads + queue` is refused
// at once (the caller answers busy) instead of waiting.
class VerifierPool {
public:
    VerifierPool(std::size_t threads, std::size_t queue);
    ~VerifierPool();
    VerifierPool(const VerifierPool&) = delete;
    VerifierPool& operator=(const VerifierPool&) = delete;

    // Thread-safe. Whether the job was taken; it runs on one of the pool's threads.
    bool tryRun(std::function<void()> job);

    // Lets the jobs taken finish, then joins the threads; later jobs are refused.
    void stop();

private:
    void work();

    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::size_t running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace tolvex::scores
