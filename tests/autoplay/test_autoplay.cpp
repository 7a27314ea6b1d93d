#include "autoplay/autoplayer.h"
#include "replay/recorder.h"
#include "run/run.h"
#include "support/game_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tolvex::autoplay::testing {
namespace {

using platform::InputEvent;
using platform::TouchPhase;
using tolvex::testing::GameHarness;
using tolvex::testing::HarnessOptions;

constexpr int kSeeds = 20;
// Survival counts up to two minutes of game time: past the median asked for, so a run that goes on
// holds the test up no longer and leaves the median as it is.
constexpr std::int64_t kLongestCounted = 2 * 60 * platform::kFramesPerSecond;

// What a player's one finger can do: press inside the screen, not on its buttons, hold at least a
// frame, lift, and rest at least a frame before pressing again. No keys.
std::string impossible(const replay::RunRecord& r) {
    bool down = false;
    std::int64_t last = -10;
    for (const replay::RecordedInput& in : r.inputs) {
        const InputEvent& e = in.event;
        if (e.kind != InputEvent::Kind::Touch) {
            return "a key at frame " + std::to_string(in.after);
        }
        if (e.x < 0 || e.x > platform::kContentWidth || e.y < 0 || e.y > platform::kContentHeight ||
            e.x > platform::kContentWidth - 40) {
            return "a touch off the play area at frame " + std::to_string(in.after);
        }
        const bool began = e.phase == TouchPhase::Began;
        if (began == down || (e.phase != TouchPhase::Began && e.phase != TouchPhase::Ended)) {
            return "a touch out of order at frame " + std::to_string(in.after);
        }
        if (in.after <= last) {
            return "two touches in one frame at frame " + std::to_string(in.after);
        }
        down = began;
        last = in.after;
    }
    return "";
}

TEST(AutoplaySurvival, FreeRunsLastLongAndGetOnlyInputsAPlayerCouldGive) {
    std::vector<std::int64_t> survival;
    for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
        SCOPED_TRACE(seed);
        HarnessOptions options;
        options.seed = seed;
        GameHarness h(options);
        replay::Recorder& recorder = *replay::recorderOf(h.game());
        Autoplayer player(h.p(), {.scene = "play", .framesBetweenRuns = 1});
        ASSERT_TRUE(h.runUntil([&] { return recorder.running(); }, 30));
        const std::int64_t start = recorder.current()->start.frame;
        h.runUntil([&] { return !recorder.running() || h.p().clock.frame() - start >= kLongestCounted; },
                   static_cast<int>(kLongestCounted) + 1);
        const auto record = recorder.snapshot();
        ASSERT_TRUE(record);
        survival.push_back(std::min(record->end.frame - start, kLongestCounted));
        EXPECT_EQ(impossible(*record), "");
        EXPECT_FALSE(record->inputs.empty());
    }
    std::sort(survival.begin(), survival.end());
    const double median =
        (survival[kSeeds / 2 - 1] + survival[kSeeds / 2]) / 2.0 / platform::kFramesPerSecond;
    EXPECT_GE(median, 90) << "median survival in seconds of game time";
}

} // namespace
} // namespace tolvex::autoplay::testing
