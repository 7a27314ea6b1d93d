#include "platform/frame_pacer.h"

#include "platform/clock.h"

#include <algorithm>
#include <cmath>

namespace tolvex::platform {

namespace {

constexpr double kFrameSeconds = 1.0 / kFramesPerSecond;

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

void FramePacer::suspend() {
    suspended_ = true;
}

void FramePacer::resume(double nowSeconds) {
    if (suspended_) {
        suspended_ = false;
        last_ = nowSeconds;
    }
}

} // namespace tolvex::platform
