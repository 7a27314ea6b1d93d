#include "platform/engine/frame_pacer.h"

#include "platform/engine/clock.h"

#include <algorithm>
#include <cmath>

namespace tolvex::platform {

namespace {

constexpr double kFrameSeconds = 1.0 / kFramesPerSecond;
// Drawings in a row that began within half a refresh of the one before: presenting does not wait
// for the refresh after all (a driver that grants vsync and does not keep it).
constexpr int kQuickDrawsToDoubt = 10;

} // namespace

int FramePacer::due(double nowSeconds) {
    if (suspended_) {
        return 0;
    }
    pending_ += std::max(0.0, nowSeconds - last_);
    last_ = nowSeconds;
    // A whisker of rounding must not leave a frame waiting for a second wake-up.
    const int frames = static_cast<int>(std::floor(pending_ / kFrameSeconds + 1e-9));
    if (frames > kMaxCatchUp) {
        pending_ = std::fmod(pending_, kFrameSeconds);
        return kMaxCatchUp;
    }
    pending_ = std::max(0.0, pending_ - frames * kFrameSeconds);
    return frames;
}

double FramePacer::untilNext(double nowSeconds) const {
    if (suspended_) {
        return kSuspendedWaitSeconds;
    }
    const double elapsed = pending_ + std::max(0.0, nowSeconds - last_);
    return std::max(0.0, kFrameSeconds - elapsed);
}

double FramePacer::between(double nowSeconds) const {
    if (suspended_) {
        return 1;
    }
    const double elapsed = pending_ + std::max(0.0, nowSeconds - last_);
    return std::clamp(elapsed / kFrameSeconds, 0.0, 1.0);
}

void FramePacer::setRefresh(double periodSeconds, bool presentWaits) {
    refresh_ = periodSeconds > 0 ? periodSeconds : 1.0 / 60;
    presentWaits_ = presentWaits;
    quickDraws_ = 0;
}

void FramePacer::drawn(double nowSeconds) {
    if (presentWaits_ && lastDraw_ >= 0 && nowSeconds - lastDraw_ < refresh_ / 2) {
        if (++quickDraws_ >= kQuickDrawsToDoubt) {
            presentWaits_ = false;
        }
    } else {
        quickDraws_ = 0;
    }
    lastDraw_ = nowSeconds;
}

double FramePacer::untilNextDraw(double nowSeconds) const {
    if (suspended_) {
        return kSuspendedWaitSeconds;
    }
    // Where presenting waits, the present was the wait: draw again at once.
    const double untilDraw = presentWaits_ || lastDraw_ < 0 ? 0 : lastDraw_ + refresh_ - nowSeconds;
    return std::clamp(untilDraw, 0.0, untilNext(nowSeconds));
}

void FramePacer::suspend() {
    suspended_ = true;
}

void FramePacer::resume(double nowSeconds) {
    if (suspended_) {
        suspended_ = false;
        last_ = nowSeconds;
    }
}

bool DrawingResolution::look(double gapSeconds, int& missed) {
    // A gap shorter than a 240 Hz refresh is two callbacks for one refresh, no measure of it.
    constexpr double kShortestRefresh = 1.0 / 240;
    if (gapSeconds < kShortestRefresh) {
        return false;
    }
    // A gap of one and a half refreshes or more: at least one refresh went by without a new picture.
    if (gapSeconds > 1.5 * refresh_) {
        ++missed_;
    }
    looked_ += gapSeconds;
    if (looked_ + 1e-9 < kLookSeconds) {
        return false;
    }
    ++looks_;
    missed = missed_;
    missed_ = 0;
    looked_ = 0;
    return true;
}

bool DrawingResolution::calledAfter(double gapSeconds) {
    still_ = 0;
    if (lastLookTrial_) {
        // A run after a trial: its first second makes its pictures, as at the start.
        lastLookTrial_ = false;
        looks_ = 0;
        looked_ = 0;
        missed_ = 0;
    }
    int missed = 0;
    if (!look(gapSeconds, missed)) {
        return false;
    }
    if (looks_ < 2) {
        return false; // the first second of a run makes its pictures: no measure of the page
    }
    if (sinceRaise_ >= 0) {
        ++sinceRaise_;
    }
    const double lowest = std::min(kLowestRatio, device_);
    if (decided_ != ratio_) {
        // A new ratio waits for a still screen; meanwhile only the drawings between the frames,
        // which cost no resize, may go.
        if (missed >= kMissesToLetGo && between_) {
            between_ = false;
            return true;
        }
        return false;
    }
    if (missed >= kMissesToLower) {
        quiet_ = 0;
        if (ratio_ <= lowest && (!between_ || missed < kMissesToLetGo)) {
            return false; // nothing left to let go, or not yet reason enough
        }
        // Misses soon after a step taken back: that step was too much; try it again later.
        if (sinceRaise_ >= 0 && sinceRaise_ <= 2) {
            quietNeeded_ = std::min(quietNeeded_ * 2, kMostQuietLooks);
        }
        sinceRaise_ = -1;
        if (ratio_ <= lowest) {
            between_ = false;
        } else {
            decided_ = std::max(lowest, ratio_ - kStep);
        }
        return true;
    }
    // A single late drawing in a look is the machine's noise, not a want of room.
    if (missed > 1 || (between_ && ratio_ >= device_) || ++quiet_ < quietNeeded_) {
        if (missed > 1) {
            quiet_ = 0;
        }
        return false;
    }
    quiet_ = 0;
    sinceRaise_ = 0;
    if (!between_) {
        between_ = true;
    } else {
        decided_ = std::min(device_, ratio_ + kStep);
    }
    return true;
}

bool DrawingResolution::idleCallAfter(double gapSeconds, bool ready) {
    learnRefresh(gapSeconds);
    still_ += gapSeconds;
    if (decided_ == ratio_ || still_ + 1e-9 < kStillSeconds || !ready) {
        return false;
    }
    take();
    return true;
}

void DrawingResolution::take() {
    ratio_ = decided_;
    looks_ = 0;
    looked_ = 0;
    missed_ = 0;
}

bool DrawingResolution::trialCallAfter(double gapSeconds) {
    still_ += gapSeconds;
    if (!trial_) {
        return false;
    }
    if (!lastLookTrial_) {
        lastLookTrial_ = true;
        looks_ = 0;
        looked_ = 0;
        missed_ = 0;
    }
    if (decided_ != ratio_) {
        return false; // the ratio decided waits to be taken
    }
    int missed = 0;
    if (!look(gapSeconds, missed)) {
        return false;
    }
    ++trialLooks_;
    const double lowest = std::min(kLowestRatio, device_);
    if (looks_ >= 2 && missed >= kMissesToLower && ratio_ > lowest) {
        // Missing a third of the refreshes is more than a step mends: the lowest at once, one
        // resize instead of two.
        decided_ = missed >= kMissesToLetGo ? lowest : std::max(lowest, ratio_ - kStep);
        trial_ = trialLooks_ < kTrialLooks;
        return true;
    }
    // A look at a new ratio's first second warms up; after it, a quiet look or the lowest ratio
    // ends the trial.
    if (looks_ >= 2 || trialLooks_ >= kTrialLooks) {
        trial_ = false;
    }
    return false;
}

double DrawingResolution::startFrom(double deviceRatio, int screenW, int screenH, const KeptRatio& kept) {
    setDeviceRatio(deviceRatio);
    const bool sameDevice = kept.ratio > 0 && std::abs(kept.deviceRatio - deviceRatio) < 1e-6 &&
                            kept.screenW == screenW && kept.screenH == screenH;
    if (!sameDevice) {
        return ratio_;
    }
    trial_ = false;
    ratio_ = decided_ = std::clamp(kept.ratio, std::min(kLowestRatio, device_), device_);
    // The last session came down to it: a raise asks for a longer quiet spell than a first one.
    if (ratio_ < device_) {
        quietNeeded_ = 2 * kQuietLooks;
    }
    return ratio_;
}

void DrawingResolution::learnRefresh(double gapSeconds) {
    // The median, not the shortest: a call delayed by a busy moment makes the next one come early.
    idleGaps_[static_cast<std::size_t>(idleCalls_ % kIdleGaps)] = gapSeconds;
    ++idleCalls_;
    const int n = std::min(idleCalls_, kIdleGaps);
    if (n < 9) {
        return;
    }
    std::array<double, kIdleGaps> gaps = idleGaps_;
    std::nth_element(gaps.begin(), gaps.begin() + n / 2, gaps.begin() + n);
    refresh_ = std::clamp(gaps[static_cast<std::size_t>(n / 2)], 1.0 / 240, 1.0 / 24);
}

void DrawingResolution::setDeviceRatio(double deviceRatio) {
    device_ = deviceRatio;
    ratio_ = deviceRatio;
    decided_ = deviceRatio;
    still_ = 0;
    between_ = true;
    refresh_ = 1.0 / 60;
    idleCalls_ = 0;
    looks_ = 0;
    looked_ = 0;
    missed_ = 0;
    quiet_ = 0;
    quietNeeded_ = kQuietLooks;
    sinceRaise_ = -1;
    // Only a ratio above the lowest has anything to try.
    trial_ = device_ > kLowestRatio;
    trialLooks_ = 0;
    lastLookTrial_ = false;
}

} // namespace tolvex::platform
