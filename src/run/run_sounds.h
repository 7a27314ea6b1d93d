#pragma once

#include "platform/engine/services.h"

namespace tolvex::run {

/// The run's sounds, loaded when it starts, and the run loop that plays while the hero runs on the
/// ground.
class RunSounds {
public:
    struct Ids {
        platform::SoundId jump = 0, life = 0, magnet = 0, gift = 0, punch = 0, run = 0;
    };

    explicit RunSounds(platform::Audio& audio) : audio_(audio) {}

    void load();
    const Ids& ids() const { return ids_; }
    /// Starts the run loop afresh, looping on a free channel.
    void startRunLoop();
    /// Stops the run loop if its channel still plays it.
    void stopRunLoop();

private:
    platform::Audio& audio_;
    Ids ids_;
    int runChannel_ = 0;
};

} // namespace tolvex::run
