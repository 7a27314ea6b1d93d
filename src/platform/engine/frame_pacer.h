#pragma once

#include <array>

namespace tolvex::platform {

/// Turns real time into the game's frames for a window loop: how many frames are due now, how long
/// the loop may sleep before the next one, and suspension. While the window cannot be seen no frame
/// is due, so the game's clock, its timers and transitions stand still; on resuming, time starts
/// again from where it stopped instead of catching up the minutes spent away.
///
/// Between two frames, while something glides, the loop draws once a refresh of the display: how
/// far the time has gone from one frame to the next (`between`) places what glides, and
/// `untilNextDraw` paces drawings that nothing else paces. Where presenting a picture waits for the
/// display's refresh, the loop draws again as soon as it is back; where it does not (a software
/// renderer, or a driver that grants vsync and does not keep it, which the pacer notices), it
/// sleeps to the next refresh.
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

    /// The part of a frame's time that has passed at `nowSeconds` since the last frame due, 0 to 1.
    double between(double nowSeconds) const;

    /// The display's refresh, and whether presenting a picture is said to wait for it.
    void setRefresh(double periodSeconds, bool presentWaits);
    /// A drawing began at `nowSeconds`.
    void drawn(double nowSeconds);
    /// Seconds from `nowSeconds` until the next drawing between frames, never past the next frame;
    /// kSuspendedWaitSeconds while suspended.
    double untilNextDraw(double nowSeconds) const;

private:
    double last_;
    double pending_ = 0; // real time not yet turned into frames
    bool suspended_ = false;
    double refresh_ = 1.0 / 60;
    bool presentWaits_ = false;
    int quickDraws_ = 0; // in a row, too soon after the one before for a present that waits
    double lastDraw_ = -1;
};

/// The drawing ratio a session of the page settled on, which the page keeps in its own storage for
/// the next, with the device it was found on: the device's pixel ratio and its screen in CSS pixels.
struct KeptRatio {
    double ratio = 0; // 0: none kept
    double deviceRatio = 0;
    int screenW = 0;
    int screenH = 0;
};

/// The page's drawing resolution, in pixels per CSS pixel, and whether it draws between the game's
/// frames. A page that keeps missing the display's refreshes while it draws at each one (a slow GPU
/// at a pixel ratio of 3) lowers the ratio a step at a time, down to kLowestRatio; missing them still,
/// it lets the drawings between the frames go (and draws at the frames alone, as a page that nothing
/// glides on). After a while without misses it takes back one step (the drawings between the frames
/// first, then the ratio, up to the device's own), and waits longer each time a step taken back
/// brought the misses back.
///
/// A new ratio resizes the canvas, which holds the page for a long moment (about 150 ms on a
/// mid-range phone at a pixel ratio of 3): decided while something glides (a run), it waits until
/// nothing has glided for kStillSeconds (a screen that stands still, where nobody sees the moment
/// go), and the steps are few and large. While it waits, nothing else is learnt from the drawings,
/// which are not yet at the ratio decided, except that missing kMissesToLetGo refreshes a second
/// lets the drawings between the frames go at once (that costs no resize).
///
/// So that a run does not start at a ratio it cannot keep, a session starts at the ratio the last
/// one on the same device settled on (`startFrom`); without one (a first visit, another screen) the
/// page tries its ratio on a still screen before any run: it draws there at every refresh as a run
/// would, and a look that misses lowers the ratio at once (no run is under way; a step, or straight
/// to the lowest where it misses kMissesToLetGo), until a look is quiet, the ratio is the lowest, or
/// kTrialLooks have gone by.
class DrawingResolution {
public:
    static constexpr double kLowestRatio = 1.5;
    static constexpr double kStep = 0.75;
    /// How long nothing glides before a new ratio is taken.
    static constexpr double kStillSeconds = 2.0;
    /// The drawings of this long are looked at together, however few they are.
    static constexpr double kLookSeconds = 1.0;
    /// Missed refreshes in one look that lower the resolution.
    static constexpr int kMissesToLower = 3;
    /// Missed refreshes in one look, at the lowest resolution, that let the drawings between the
    /// frames go: a third of a 60 Hz display's, so that a page drawing near the game's 30 frames a
    /// second stops trying for more, and one that misses a refresh now and then keeps them.
    static constexpr int kMissesToLetGo = 20;
    /// Looks with at most one miss before a raise, at first and at most.
    static constexpr int kQuietLooks = 3;
    static constexpr int kMostQuietLooks = 48;
    /// Looks a trial on a still screen takes at most, its first (which warms up) included.
    static constexpr int kTrialLooks = 8;

    explicit DrawingResolution(double deviceRatio)
        : device_(deviceRatio), ratio_(deviceRatio), decided_(deviceRatio) {}

    /// The browser called the page's frame again, `gapSeconds` after the call before, both while
    /// something glides. True when the drawing between the frames changed, or a new ratio was decided
    /// (taken later, see idleCallAfter).
    bool calledAfter(double gapSeconds);
    /// Whether to draw between the game's frames.
    bool betweenFrames() const { return between_; }
    /// The browser called the page's frame again, `gapSeconds` after the call before, while nothing
    /// glides: the page does little then, so these gaps tell the display's refresh. True when a new
    /// ratio was taken now: the canvas is to be resized to `ratio()`. Unless the page is `ready` for
    /// it (the letters of the screen drawn ahead at the new ratio), a ratio due waits.
    bool idleCallAfter(double gapSeconds, bool ready = true);
    /// The device's ratio changed (another screen, a zoom): drawing starts again at it, and the
    /// display's refresh is learnt again.
    void setDeviceRatio(double deviceRatio);

    /// A new session on a device of this ratio and screen (CSS pixels), given what the last one
    /// kept: drawing starts at the kept ratio, within kLowestRatio and the device's, where it was
    /// kept on the same device ratio and screen; a ratio kept below the device's is raised only
    /// after twice the quiet looks. Otherwise it starts at the device's ratio and wants a trial.
    /// Returns the ratio to draw at.
    double startFrom(double deviceRatio, int screenW, int screenH, const KeptRatio& kept);
    /// Whether the session still has its ratio to try on a still screen (see startFrom).
    bool wantsTrial() const { return trial_; }
    /// On a still screen, with every refresh drawn for the trial: the browser called the page's
    /// frame again `gapSeconds` after the call before. True when the trial decided a lower ratio,
    /// to be taken (`take`) as soon as the page is ready for it; the trial goes on at the new ratio.
    bool trialCallAfter(double gapSeconds);
    /// Takes the ratio decided now; the first look at it is its first second, as at the start.
    void take();
    /// The ratio to keep for the next session: the one decided (taken or waiting for a still screen).
    double ratioToKeep() const { return decided_; }
    /// The ratio drawn at now; the one decided, while it waits to be taken.
    double ratio() const { return ratio_; }
    double decidedRatio() const { return decided_; }
    double deviceRatio() const { return device_; }
    /// The display's refresh: the median gap of the last idle calls (1/60 s before any).
    double refreshSeconds() const { return refresh_; }
    /// Seconds since something last glided.
    double stillSeconds() const { return still_; }

private:
    void learnRefresh(double gapSeconds);
    // Adds a drawing's gap to the look under way; true when a look ended, its misses in `missed`.
    bool look(double gapSeconds, int& missed);

    double device_;
    double ratio_;
    double decided_;
    double still_ = 0; // seconds since something last glided
    bool between_ = true;
    static constexpr int kIdleGaps = 31;
    double refresh_ = 1.0 / 60;
    std::array<double, kIdleGaps> idleGaps_{};
    int idleCalls_ = 0;
    int looks_ = 0;
    double looked_ = 0; // seconds of drawings in the look under way
    int missed_ = 0;
    int quiet_ = 0; // quiet looks in a row
    int quietNeeded_ = kQuietLooks;
    int sinceRaise_ = -1; // looks since a step was taken back; -1 before any
    bool trial_ = false;
    int trialLooks_ = 0;
    bool lastLookTrial_ = false; // the look under way is a trial's
};

} // namespace tolvex::platform
