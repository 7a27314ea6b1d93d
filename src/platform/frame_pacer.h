#pragma once

namespace tolvex::platform {

/// Turns real time into the game's frames for a window loop: how many frames are due now, how long
/// the loop may sleep before the next one, and suspension. While the window cannot be seen no frame
/// is due, so the game's clock, its timers and transitions stand still; on resuming, time starts
/// again from where it stopped instead of catching up the minutes spent away.
class FramePacer {
public:
    /// After a stall the game catches up by at most this many frames, then lets the rest go.
    static constexpr int kMaxCatchUp = 4;
    /// How long a suspended loop sleeps between looks at its events.
    static constexpr double kSuspendedWaitSeconds = 0.1;

    explicit FramePacer(double nowSeconds) : last_(nowSeconds) {}

    /// The frames to run now: none while suspended, at most kMaxCatchUp.
    int due(double nowSeconds);
    /// Seconds from `nowSeconds` until the next frame is due: 0 when one is due already,
    /// kSuspendedWaitSeconds while suspended.
    double untilNext(double nowSeconds) const;

    void suspend();
    /// Time runs again from `nowSeconds`, with the part of a frame that had passed before.
    void resume(double nowSeconds);
    bool suspended() const { return suspended_; }

private:
    double last_;
    double pending_ = 0; // real time not yet turned into frames
    bool suspended_ = false;
};

} // namespace tolvex::platform
