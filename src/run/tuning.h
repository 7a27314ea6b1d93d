#pragma once

#include "platform/engine/platform.h"

namespace tolvex::run {

/// The run's tuning table: distances in content units, speeds in units per second, times in ms.
struct Tuning {
    double offset;
    double lives_offset;
    int max_lives;
    int start_lives;
    double start_speed;
    double jump_speed;
    double maximum_speed;
    double minimum_speed;
    platform::Millis max_jump_time;
    double jump_speed_up;
    double fall_gravity_k;
};

inline constexpr Tuning kConst{
    .offset = 50,
    .lives_offset = 50,
    .max_lives = 5,
    .start_lives = 3,
    .start_speed = 150,
    .jump_speed = 180,
    .maximum_speed = 600,
    .minimum_speed = 150,
    .max_jump_time = platform::Millis{350},
    .jump_speed_up = 1.1,
    .fall_gravity_k = 1.5,
};

/// Simulation steps per second: one per frame, each advancing the world by 1/30 s.
inline constexpr double kStepsPerSecond = platform::kFramesPerSecond;
/// Speed gained per step until the cap (6 units/s every second).
inline constexpr double kSpeedUpPerStep = 0.2;
/// Gravity per step, and the hero's start height (its sprites' centre) in the world layer.
inline constexpr double kGravityPerStep = 15;
inline constexpr double kHeroStartCentreY = 500;
/// Half the hero's 83-unit sprite: from its feet up to its centre point.
inline constexpr double kHeroHalfHeight = 41.5;

/// Where the hero's feet start across the world: offset + start lives x lives offset.
inline constexpr double kHeroStartX = kConst.offset + kConst.start_lives * kConst.lives_offset;
/// How near a block's centre the hero's feet must come for a hit: the block's height.
inline constexpr double kBlockReach = 44;
/// The platforms made at the run's first step carry no block before this x. Closer, a block could
/// cost a life before any input could matter: within its first second a hero that jumps at once
/// and keeps jumping goes no farther than start + (start speed + a second's speed-up) x the jump's
/// tenth more, and a block is met from its reach away.
inline constexpr double kFirstBlocksFrom =
    kHeroStartX + (kConst.start_speed + kSpeedUpPerStep * kStepsPerSecond) * kConst.jump_speed_up +
    kBlockReach;

inline constexpr int kLevels = 10;
/// Below this the hero has left the course: 116 units under the lowest platforms.
inline constexpr double kCourseBottom = 3 * platform::kContentHeight + 100;

/// The top of every platform of level 1 (highest) to 10 (lowest).
constexpr double levelTop(int level) {
    return platform::kContentHeight / 4.0 * (level + 2) - 16;
}

} // namespace tolvex::run
