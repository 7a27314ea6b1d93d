#pragma once

#include "replay/recorder.h"
#include "replay/replay_run.h"
#include "run/run.h"
#include "support/game_harness.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace tolvex::replay::testing {

using platform::TouchPhase;
using tolvex::testing::GameHarness;
using tolvex::testing::HarnessOptions;

inline HarnessOptions seeded(std::uint64_t seed) {
    HarnessOptions o;
    o.seed = seed;
    return o;
}

inline Recorder& recorder(GameHarness& h) {
    Recorder* r = recorderOf(h.game());
    EXPECT_NE(r, nullptr) << "every game records its runs";
    return *r;
}

/// The run's part of the dump, once per frame while the run is shown.
inline nlohmann::json runDump(GameHarness& h) {
    return h.dump()["run"];
}

/// A player tapping, holding, sliding and pressing keys at random all over the screen, now and then
/// on the pause button or the pause overlay's resume and menu buttons, until the run ends. Returns the run's
/// dump at every frame from its start, taken after the frame's inputs, and once more at its end;
/// then, unless `toFiles` is false, plays the frames in which the run's files are written.
inline std::vector<nlohmann::json> playAtRandom(GameHarness& h, const char* scene, std::uint32_t seed,
                                                platform::Effect entry = platform::Effect::Fade,
                                                bool toFiles = true) {
    constexpr int kLongest = 20000;
    std::mt19937 random(seed);
    const auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; };
    const auto coord = [&](float hi) { return std::uniform_real_distribution<float>(0, hi)(random); };
    h.p().scenes().gotoScene(scene, entry);
    // A change of screen waits for one that is still fading.
    EXPECT_TRUE(h.runUntil([&] { return recorder(h).running(); }, 60)) << "the run started";
    std::vector<nlohmann::json> dumps;
    bool down = false;
    float x = 0, y = 0;
    for (int f = 0; f < kLongest; ++f) {
        if (!down && chance(0.1)) {
            down = true;
            // The pause button, then the overlay's resume and (rarely) menu buttons.
            constexpr float kSpots[][2] = {{480, 70}, {290, 188}, {290, 188}, {190, 188}};
            const auto spot = std::uniform_int_distribution<int>(0, 79)(random);
            x = spot < 4 ? kSpots[spot][0] : coord(480);
            y = spot < 4 ? kSpots[spot][1] : coord(320);
            h.touch(TouchPhase::Began, x, y);
        } else if (down && chance(0.05)) {
            x += coord(30) - 15;
            h.touch(TouchPhase::Moved, x, y);
        } else if (down && chance(0.2)) {
            down = false;
            h.touch(TouchPhase::Ended, x, y);
        }
        if (chance(0.01)) {
            // One draw after the other: the order of a call's arguments is the compiler's choice,
            // and the same seed must play the same with GCC and with Clang.
            const bool pressed = chance(0.5);
            const char* key = chance(0.5) ? "space" : (chance(0.9) ? "up" : "p");
            h.p().key(key, pressed);
        }
        // Now and then the player is called away: the window loses its focus, the page is hidden.
        if (chance(0.004)) {
            h.p().interrupt();
        }
        if (!recorder(h).running()) {
            break;
        }
        dumps.push_back(runDump(h));
        h.frames(1);
        if (!recorder(h).running()) {
            break;
        }
    }
    dumps.push_back(runDump(h));
    if (toFiles) {
        h.frames(Recorder::kFramesToStore);
    }
    return dumps;
}

} // namespace tolvex::replay::testing
