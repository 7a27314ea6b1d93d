#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace tolvex::platform {

/// Hands work from background threads to the game thread. Only `drain` runs the posted work,
/// and only the game thread calls it, between frames.
class EventQueue {
public:
    /// Thread-safe: queue `fn` to run on the game thread at the next drain.
    void post(std::function<void()> fn) {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(fn));
    }

    /// Runs everything posted so far, in order. Work posted while draining waits for the next drain.
    void drain() {
        std::deque<std::function<void()>> ready;
        {
            std::lock_guard lock(mutex_);
            ready.swap(pending_);
        }
        for (auto& fn : ready) {
            fn();
        }
    }

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> pending_;
};

} // namespace tolvex::platform
