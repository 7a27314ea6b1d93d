#pragma once

#include "platform/engine/platform.h"

#include <functional>
#include <optional>
#include <string>

namespace tolvex::run {

/// What the run listens to while it plays: the per-frame step, touches, keys and the player being
/// taken away. Each is heard until `stop`.
class RunListeners {
public:
    explicit RunListeners(platform::Platform& p) : p_(p) {}

    void onFrame(std::function<void()> step);
    void onTouch(std::function<void(const platform::TouchEvent&)> touch);
    void onKey(std::function<void(const std::string& key, bool down)> key);
    void onInterruption(std::function<void()> interrupted);
    /// Hears none of them any more; harmless when already stopped.
    void stop();

private:
    platform::Platform& p_;
    std::optional<platform::ListenerId> frame_, touch_, key_, interruption_;
};

} // namespace tolvex::run
