#pragma once

#include "platform/engine/display.h"
#include "platform/engine/millis.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tolvex::platform {

/// Frames per second of the simulation and of every backend.
inline constexpr int kFramesPerSecond = 30;
inline constexpr Millis kFrameTime{1000.0 / kFramesPerSecond};

/// The one clock of the game: frames and the time since start. Only the platform advances it.
class Clock {
public:
    Millis now() const { return now_; }
    std::int64_t frame() const { return frame_; }
    /// Advances by one frame of 1000/30 ms.
    void step() {
        ++frame_;
        now_ = static_cast<double>(frame_) * kFrameTime;
    }
    /// Sets the frame count (the platform does this to start a recorded run at its own frame).
    void moveTo(std::int64_t frame) {
        frame_ = frame;
        now_ = static_cast<double>(frame_) * kFrameTime;
    }

private:
    std::int64_t frame_ = 0;
    Millis now_{0};
};

using TimerId = std::uint64_t;

/// One-shot and repeating timers on the platform clock. A timer may be bound to a display object:
/// once that object is removed the timer never fires again.
class Timers {
public:
    explicit Timers(const Clock& clock) : clock_(clock) {}

    /// Calls `fn` once, `delay` from now.
    TimerId after(Millis delay, std::function<void()> fn, const DisplayPtr& owner = nullptr);
    /// Calls `fn` every `period`, first `period` from now, until cancelled.
    TimerId every(Millis period, std::function<void()> fn, const DisplayPtr& owner = nullptr);
    /// Cancels a pending timer; an unknown or finished id does nothing.
    void cancel(TimerId id);
    std::size_t size() const { return timers_.size(); }
    /// Moves every pending timer by `by`, as the clock is moved.
    void shift(Millis by);
    /// Fires every timer that is due at the clock's present time, in order of due time.
    void update();

private:
    struct Entry {
        Millis due;
        Millis period; // 0 for a one-shot timer
        std::function<void()> fn;
        std::weak_ptr<DisplayObject> owner;
        bool owned;
    };
    TimerId add(Millis delay, Millis period, std::function<void()> fn, const DisplayPtr& owner);
    const Clock& clock_;
    TimerId next_ = 1;
    std::map<TimerId, Entry> timers_;
};

/// The properties a value transition can move.
struct TweenTo {
    std::optional<float> x{}, y{}, alpha{}, rotation{}, xScale{};
};

using TransitionId = std::uint64_t;

/// Linear value transitions of x, y, alpha, rotation and xScale with a delay and a completion. A
/// transition whose object has been removed stops silently: no more changes, no completion.
class Transitions {
public:
    explicit Transitions(const Clock& clock) : clock_(clock) {}

    TransitionId to(const DisplayPtr& target, TweenTo props, Millis time, Millis delay = Millis{0},
                    std::function<void()> onComplete = nullptr);
    void cancel(TransitionId id);
    /// Cancels every transition of `target`.
    void cancelAll(const DisplayObject* target);
    std::size_t size() const { return tweens_.size(); }
    /// Moves every transition's start by `by`, as the clock is moved.
    void shift(Millis by);
    /// Moves every transition to the clock's present time and runs the completions that are due.
    void update();

private:
    struct Tween {
        std::weak_ptr<DisplayObject> target;
        TweenTo to;
        TweenTo from;
        bool started = false;
        Millis start, duration;
        std::function<void()> onComplete;
    };
    const Clock& clock_;
    TransitionId next_ = 1;
    std::map<TransitionId, Tween> tweens_;
};

using ListenerId = std::uint64_t;

/// Callbacks by id, called in the order they were added. A callback may add or remove callbacks
/// while they are being called: one removed meanwhile is not called, one added waits for the next
/// call.
template <class... Args> class Listeners {
public:
    ListenerId add(std::function<void(Args...)> fn) {
        const ListenerId id = next_++;
        fns_.emplace(id, std::move(fn));
        return id;
    }
    void remove(ListenerId id) { fns_.erase(id); }
    std::size_t size() const { return fns_.size(); }

    void call(Args... args) {
        std::vector<ListenerId> ids;
        ids.reserve(fns_.size());
        for (const auto& kv : fns_) {
            ids.push_back(kv.first);
        }
        for (ListenerId id : ids) {
            auto it = fns_.find(id);
            if (it != fns_.end()) {
                auto fn = it->second; // the callback may remove itself
                fn(args...);
            }
        }
    }

private:
    ListenerId next_ = 1;
    std::map<ListenerId, std::function<void(Args...)>> fns_;
};

/// Callbacks run once per frame.
using FrameListeners = Listeners<>;

} // namespace tolvex::platform
