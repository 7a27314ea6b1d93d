#include "run/run_listeners.h"

namespace tolvex::run {

void RunListeners::onFrame(std::function<void()> step) {
    frame_ = p_.frames.add(std::move(step));
}

void RunListeners::onTouch(std::function<void(const platform::TouchEvent&)> touch) {
    touch_ = p_.addTouchListener(std::move(touch));
}

void RunListeners::onKey(std::function<void(const std::string& key, bool down)> key) {
    key_ = p_.addKeyListener(std::move(key));
}

void RunListeners::onInterruption(std::function<void()> interrupted) {
    interruption_ = p_.addInterruptionListener(std::move(interrupted));
}

void RunListeners::stop() {
    if (frame_) {
        p_.frames.remove(*frame_);
        frame_.reset();
    }
    if (touch_) {
        p_.removeTouchListener(*touch_);
        touch_.reset();
    }
    if (key_) {
        p_.removeKeyListener(*key_);
        key_.reset();
    }
    if (interruption_) {
        p_.removeInterruptionListener(*interruption_);
        interruption_.reset();
    }
}

} // namespace tolvex::run
