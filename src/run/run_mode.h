#pragma once

#include "app/game.h"
#include "app/saturating.h"
#include "run/run_scene.h"

#include <cstdint>

namespace tolvex::run {

/// Everything that tells a free run from a competition run.
struct RunMode {
    Mode mode;
    const char* scene;
    /// Units of distance, and of gift tally, per award coin.
    double distanceDivisor;
    double tallyDivisor;
    std::int64_t smallestAward;
    /// The global that receives the award (set to 0 when a run starts).
    std::int64_t app::Globals::*awardGlobal;
    /// Free runs add the award to the coins and save; competition runs only report it.
    bool addsToTotalcoins;
    /// How long a hit block takes to sink and vanish.
    platform::Millis sinkTime;
    /// Frame width of the jump and double jump sheets.
    float jumpFrameWidth;
    const char* nextScene;
    /// The mode's gift tally, kept for the whole process.
    double app::Game::*addmeters;

    /// The coins a run earns for the distance its hero ran and the mode's gift tally: whole coins
    /// of each, never fewer than the smallest award, saturating rather than wrapping.
    std::int64_t award(double distance, double tally) const {
        const std::int64_t coins = app::saturatingAdd(app::saturatingFloor(distance / distanceDivisor),
                                                      app::saturatingFloor(tally / tallyDivisor));
        return coins < smallestAward ? smallestAward : coins;
    }
};

inline constexpr RunMode kFreeMode{
    .mode = Mode::Free,
    .scene = "play",
    .distanceDivisor = 1000,
    .tallyDivisor = 1000,
    .smallestAward = 1,
    .awardGlobal = &app::Globals::temptotalcoins,
    .addsToTotalcoins = true,
    .sinkTime = platform::Millis{900},
    .jumpFrameWidth = 419.0f / 6.0f,
    .nextScene = "afterplay",
    .addmeters = &app::Game::addmetersFree,
};

inline constexpr RunMode kCompetitionMode{
    .mode = Mode::Competition,
    .scene = "worldcompetition",
    .distanceDivisor = 100,
    .tallyDivisor = 100,
    .smallestAward = 1,
    .awardGlobal = &app::Globals::tempworldcompetitiontotalcoins,
    .addsToTotalcoins = false,
    .sinkTime = platform::Millis{500},
    .jumpFrameWidth = 418.0f / 6.0f,
    .nextScene = "afterworldcompetition",
    .addmeters = &app::Game::addmetersCompetition,
};

constexpr const RunMode& runMode(Mode mode) {
    return mode == Mode::Free ? kFreeMode : kCompetitionMode;
}

} // namespace tolvex::run
