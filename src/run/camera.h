#pragma once

#include "run/tuning.h"

#include <algorithm>

namespace tolvex::run {

// What the run's view does with the hero each step: where the world layer lies so the hero stays in
// sight. Plain rules on numbers, so that they can be read and checked without a scene.

/// The camera keeps the hero's feet between a third and five sixths of the screen's height...
inline constexpr double kFeetHighest = platform::kContentHeight / 3;
inline constexpr double kFeetLowest = 5 * platform::kContentHeight / 6;
/// ...and shows no world above 0 nor below 960.
inline constexpr double kWorldYTop = 0;
inline constexpr double kWorldYBottom = -2 * platform::kContentHeight;

/// The world layer's x: the hero stands `offset` from the screen's left edge, plus `lives_offset`
/// for each life the camera counts (its lives and its knock-back, at most `max_lives`). More lives,
/// more of the course behind it on screen; a hit pushes it back for a moment.
inline double worldXFor(double heroX, int lives, double moving) {
    const double counted = std::min(lives + moving, static_cast<double>(kConst.max_lives));
    return -heroX + kConst.offset + counted * kConst.lives_offset;
}

/// The knock-back one step later: it wears off towards 0 over a second.
inline double knockBackAfterStep(double moving) {
    const double back = 1.0 / kStepsPerSecond;
    if (moving > 0) {
        return std::max(0.0, moving - back);
    }
    if (moving < 0) {
        return std::min(0.0, moving + back);
    }
    return moving;
}

/// The world layer's y for feet at `feetY` in the world: left where it was while the feet stay in
/// their band on screen, else moved just enough to bring them back to the band's edge, and never so
/// far that the screen shows beyond the course.
inline double worldYFor(double worldY, double feetY) {
    const double feet = worldY + feetY;
    if (feet < kFeetHighest) {
        worldY = kFeetHighest - feetY;
    } else if (feet > kFeetLowest) {
        worldY = kFeetLowest - feetY;
    }
    return std::clamp(worldY, kWorldYBottom, kWorldYTop);
}

} // namespace tolvex::run
