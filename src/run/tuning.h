#pragma once

#include "platform/platform.h"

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
    double max_jump_time;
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
    .max_jump_time = 350,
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

inline constexpr int kLevels = 10;
/// Below this the hero has left the course: 116 units under the lowest platforms.
inline constexpr double kCourseBottom = 3 * platform::kContentHeight + 100;

/// The top of every platform of level 1 (highest) to 10 (lowest).
constexpr double levelTop(int level) {
    return platform::kContentHeight / 4.0 * (level + 2) - 16;
}

} // namespace tolvex::run
