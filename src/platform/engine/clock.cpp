#include "platform/engine/clock.h"

#include <algorithm>

namespace tolvex::platform {

TimerId Timers::add(Millis delay, Millis period, std::function<void()> fn, const DisplayPtr& owner) {
    const TimerId id = next_++;
    timers_.emplace(id, Entry{clock_.now() + delay, period, std::move(fn), owner, owner != nullptr});
    return id;
}

TimerId Timers::after(Millis delay, std::function<void()> fn, const DisplayPtr& owner) {
    return add(delay, Millis{0}, std::move(fn), owner);
}

TimerId Timers::every(Millis period, std::function<void()> fn, const DisplayPtr& owner) {
    return add(period, std::max(Millis{1.0}, period), std::move(fn), owner);
}

void Timers::cancel(TimerId id) {
    timers_.erase(id);
}

void Timers::shift(Millis by) {
    for (auto& kv : timers_) {
        kv.second.due += by;
    }
}

void Timers::update() {
    // A small tolerance keeps a 1000 ms timer on the 30th frame despite rounding of 1000/30.
    const Millis now = clock_.now() + Millis{1e-6};
    for (;;) {
        auto due = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (it->second.due <= now && (due == timers_.end() || it->second.due < due->second.due)) {
                due = it;
            }
        }
        if (due == timers_.end()) {
            return;
        }
        Entry& e = due->second;
        if (e.owned) {
            auto owner = e.owner.lock();
            if (!owner || owner->isRemoved()) {
                timers_.erase(due);
                continue;
            }
        }
        std::function<void()> fn = e.fn;
        if (e.period > Millis{0}) {
            e.due += e.period;
        } else {
            timers_.erase(due);
        }
        fn();
    }
}

TransitionId Transitions::to(const DisplayPtr& target, TweenTo props, Millis time, Millis delay,
                             std::function<void()> onComplete) {
    const TransitionId id = next_++;
    Tween t;
    t.target = target;
    t.to = props;
    t.start = clock_.now() + delay;
    t.duration = time;
    t.onComplete = std::move(onComplete);
    tweens_.emplace(id, std::move(t));
    return id;
}

void Transitions::cancel(TransitionId id) {
    tweens_.erase(id);
}

void Transitions::cancelAll(const DisplayObject* target) {
    std::erase_if(tweens_, [target](const auto& kv) { return kv.second.target.lock().get() == target; });
}

void Transitions::shift(Millis by) {
    for (auto& kv : tweens_) {
        kv.second.start += by;
    }
}

void Transitions::update() {
    const Millis now = clock_.now();
    std::vector<std::function<void()>> done;
    for (auto it = tweens_.begin(); it != tweens_.end();) {
        Tween& t = it->second;
        auto obj = t.target.lock();
        if (!obj || obj->isRemoved()) {
            it = tweens_.erase(it);
            continue;
        }
        if (now < t.start) {
            ++it;
            continue;
        }
        if (!t.started) {
            // The starting values are taken when the delay ends, as the object is then.
            t.started = true;
            t.from = {obj->x, obj->y, obj->alpha, obj->rotation, obj->xScale};
        }
        const double f = t.duration <= Millis{0} ? 1.0 : std::min(1.0, (now - t.start) / t.duration);
        const auto lerp = [f](float a, float b) { return static_cast<float>(a + (b - a) * f); };
        if (t.to.x)
            obj->x = lerp(*t.from.x, *t.to.x);
        if (t.to.y)
            obj->y = lerp(*t.from.y, *t.to.y);
        if (t.to.alpha)
            obj->alpha = lerp(*t.from.alpha, *t.to.alpha);
        if (t.to.rotation)
            obj->rotation = lerp(*t.from.rotation, *t.to.rotation);
        if (t.to.xScale)
            obj->xScale = lerp(*t.from.xScale, *t.to.xScale);
        if (f >= 1.0) {
            if (t.onComplete) {
                done.push_back(std::move(t.onComplete));
            }
            it = tweens_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& fn : done) {
        fn();
    }
}

} // namespace tolvex::platform
