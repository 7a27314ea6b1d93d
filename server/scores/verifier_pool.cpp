/*
 * Runs submitted jobs on a fixed set of threads fed from one locked queue. tryRun adds a job or
 * refuses it at once, work takes jobs in order, and stop drains the queue before joining.
 */
#include "scores/verifier_pool.h"

#include <algorithm>

namespace tolvex::scores {

// At least one thread starts even when zero are asked for: 0 threads with a queue of 2 gives
// capacity 3.
VerifierPool::VerifierPool(std::size_t threads, std::size_t queue)
    : capacity_(std::max<std::size_t>(threads, 1) + queue) {
    for (std::size_t i = 0; i < std::max<std::size_t>(threads, 1); ++i) {
        threads_.emplace_back([this] { work(); });
    }
}

VerifierPool::~VerifierPool() {
    stop();
}

bool VerifierPool::tryRun(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || jobs_.size() + running_ >= capacity_) {
            return false;
        }
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
}

void VerifierPool::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) {
        if (t.joinable()) {
            t.join();
        }
    }
}

void VerifierPool::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Waking with no jobs means stopping_ is set, so a thread leaves only once the queue
            // is empty.
            if (jobs_.empty()) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
            ++running_;
        }
        // Runs unlocked, so other threads can queue and take jobs meanwhile.
        job();
        std::lock_guard lock(mutex_);
        --running_;
    }
}

} // namespace tolvex::scores
