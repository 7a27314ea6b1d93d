#include "support/store_kill.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace tolvex::testing {
namespace {

// The game killed at random moments while it saves: every restart finds the last acknowledged save
// (or the one under way), whole. The long run of this loop is a benchmark (docs/performance.md).
TEST(StoreKillTest, EveryRestartFindsTheLastAcknowledgedSave) {
    TempDir dir;
    const KillLoopResult r = runKillLoop(TOLVEX_STORE_SAVER, dir.path(), 150, 12, 20000);
    for (const std::string& p : r.problems) {
        ADD_FAILURE() << p;
    }
    EXPECT_EQ(r.kills, 150);
    EXPECT_EQ(r.invalidLoads, 0);
    EXPECT_EQ(r.lostSaves, 0);
    EXPECT_GE(r.acknowledged, 100) << "each round waits for 0 to 2 saves before its kill";
}

// Two copies of the game started at once on one folder: one saves, the other is refused, and the
// store never mixes or loses their saves.
TEST(StoreKillTest, TwoCopiesStartedAtOnceNeverMixTheirSaves) {
    TempDir dir;
    const KillLoopResult r = runKillLoop(TOLVEX_STORE_SAVER, dir.path(), 60, 13, 20000, 2);
    for (const std::string& p : r.problems) {
        ADD_FAILURE() << p;
    }
    EXPECT_EQ(r.invalidLoads, 0);
    EXPECT_EQ(r.lostSaves, 0);
    EXPECT_GE(r.acknowledged, 30);
}

TEST(StoreKillTest, SavesAreToldApartWhenMixed) {
    EXPECT_EQ(saveNumberOf(saveContent(42)), 42);
    nlohmann::json mixed = saveContent(42);
    mixed["username"] = saveContent(43)["username"];
    EXPECT_EQ(saveNumberOf(mixed), std::nullopt);
    EXPECT_EQ(saveNumberOf(nlohmann::json::object()), std::nullopt);
}

} // namespace
} // namespace tolvex::testing
