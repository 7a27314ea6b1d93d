#pragma once

#include "platform/engine/platform.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tolvex::run {
class RunScene;
}

namespace tolvex::autoplay {

/// Plays the game by itself, as a player would: after each frame it reads the run shown (and only
/// reads it), looks ahead over the course on screen with the run's own rules of movement, and
/// touches the screen through the platform like one finger: taps, holds and air jumps. When a run
/// has ended it starts the next one. The run does not know it is played this way.
class Autoplayer {
public:
    struct Options {
        /// The run's scene to start: "play" (free runs) or "worldcompetition".
        const char* scene = "play";
        /// Frames to wait on the after-run screen before the next run (a demo lets it be seen).
        int framesBetweenRuns = 45;
    };

    explicit Autoplayer(platform::Platform& platform);
    Autoplayer(platform::Platform& platform, Options options);
    ~Autoplayer();
    Autoplayer(const Autoplayer&) = delete;
    Autoplayer& operator=(const Autoplayer&) = delete;

    /// Runs started so far.
    int runs() const { return runs_; }

    /// Where the finger touches: low on the left, clear of the pause and music buttons.
    static constexpr float kFingerX = 120, kFingerY = 250;

private:
    void afterFrame();
    void play(const run::RunScene& run);
    void touch(platform::TouchPhase phase);

    platform::Platform& p_;
    Options options_;
    platform::ListenerId listener_ = 0;
    int runs_ = 0;
    std::int64_t endedAt_ = -1;
    // The finger: whether it is down, since which frame, and when it last lifted.
    bool down_ = false;
    std::int64_t downAt_ = 0;
    std::int64_t upAt_ = -100;
};

} // namespace tolvex::autoplay
