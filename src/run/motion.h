#pragma once

#include "run/geometry.h"
#include "run/tuning.h"

namespace tolvex::run {

// The hero's rules of movement, for any body with the hero's position, speeds, acceleration and
// gravity (x, y, vx, vy, ax, ay, gx, gy): the run moves its hero by them, and whoever looks ahead
// with the run's own rules moves a copy by the very same arithmetic.

/// A hero that has passed a platform's end by up to this much still lands on it.
inline constexpr double kLandingReach = 20;
/// A bonus is collected by a hero whose centre comes this near it (a block's reach is a tuning).
inline constexpr double kPickupReach = 35;
/// What a block hit leaves of the hero's speed (never below the minimum).
inline constexpr double kBlockSlowdown = 2.0 / 3.0;

/// One step's movement: by the velocity, a tenth more forward while rising from a jump, then
/// acceleration and gravity, heavier on the way down the faster the hero runs.
template <typename Body> void moveOneStep(Body& b, bool rising) {
    const double step = 1.0 / kStepsPerSecond;
    b.x += b.vx * step;
    b.y += b.vy * step;
    if (rising) {
        b.x += b.vx * step * (kConst.jump_speed_up - 1);
    }
    b.vx += b.gx + b.ax;
    b.vy += b.gy + b.ay;
    if (b.vy > 0) {
        b.vy += (b.gy + b.ay) * (kConst.fall_gravity_k - 1) * b.vx / kConst.start_speed;
    }
}

/// The speed cap, and the speed-up of the steps below it.
template <typename Body> void capSpeed(Body& b) {
    if (b.vx >= kConst.maximum_speed) {
        b.vx = kConst.maximum_speed;
        b.ax = 0;
    } else {
        b.ax = kSpeedUpPerStep;
    }
}

/// Coming down onto a platform's top: across it, at or above the top, and the next step would
/// reach or pass it.
inline bool comesDownOnto(double left, double right, double top, double x, double y, double vy) {
    return left - kLandingReach <= x && x <= right + kLandingReach && y <= top &&
           y + vy / kStepsPerSecond >= top;
}

inline bool hitsBlock(Point feet, Point block) {
    return distance(feet, block) < kBlockReach;
}

} // namespace tolvex::run
