#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "scores/score_store.h"
#include "support/names.h"
#include "support/store_faults.h"
#include "support/temp_dir.h"

namespace tolvex::scores {
namespace {

Submission run(const std::string& device, std::int64_t score, const std::string& name = "Ann",
               const std::string& country = "France") {
    return Submission{"tolvex", score, name, device, country, "iOS"};
}

class ScoreStoreTest : public ::testing::Test {
protected:
    std::filesystem::path file() const { return dir_.path() / "scores.db"; }

    testing::TempDir dir_;
};

TEST_F(ScoreStoreTest, ARowChangesOnlyForAStrictlyHigherScore) {
    ScoreStore store(file());
    const Submission first = run("phone", 500, "Ann", "France");
    auto stored = store.applyBatch(std::vector{first});
    ASSERT_TRUE(stored[0].has_value());
    EXPECT_EQ(stored[0]->score, 500);

    // The menu's leaderboard request, an equal score and a lower one leave the row alone.
    const std::vector<Submission> ignored = {
        Submission{"tolvex", 1, "John", "phone", "U.S.A.", "Android"},
        run("phone", 500, "Impostor", "Chile"),
        run("phone", 499, "Impostor", "Chile"),
    };
    for (const auto& outcome : store.applyBatch(ignored)) {
        EXPECT_FALSE(outcome.has_value());
    }
    const auto kept = store.findPlayer("phone");
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->best.playerName, "Ann");
    EXPECT_EQ(kept->best.country, "France");
    EXPECT_EQ(kept->best.os, "iOS");
    EXPECT_EQ(kept->best.score, 500);
    const std::int64_t firstSeq = kept->seq;

    // A better run replaces everything, including when it was reached.
    store.applyBatch(std::vector{Submission{"tolvex-beta", 501, "Annie", "phone", "Peru", "Android"}});
    const auto better = store.findPlayer("phone");
    ASSERT_TRUE(better.has_value());
    EXPECT_EQ(better->best.playerName, "Annie");
    EXPECT_EQ(better->best.country, "Peru");
    EXPECT_EQ(better->best.os, "Android");
    EXPECT_EQ(better->best.application, "tolvex-beta");
    EXPECT_EQ(better->best.score, 501);
    EXPECT_GT(better->seq, firstSeq);
    EXPECT_GE(better->reachedAtMs, kept->reachedAtMs);
}

TEST_F(ScoreStoreTest, SubmissionsInOneBatchApplyInOrder) {
    ScoreStore store(file());
    const auto stored = store.applyBatch(std::vector{run("a", 10), run("a", 20), run("a", 15), run("b", 0)});
    EXPECT_TRUE(stored[0].has_value());
    EXPECT_TRUE(stored[1].has_value());
    EXPECT_FALSE(stored[2].has_value());
    EXPECT_TRUE(stored[3].has_value()); // a first submission counts even at score 0
    EXPECT_EQ(store.findPlayer("a")->best.score, 20);
    EXPECT_EQ(store.playerCount(), 2);
}

TEST_F(ScoreStoreTest, TiesGoToWhoReachedTheScoreFirstAcrossRestarts) {
    {
        ScoreStore store(file());
        store.applyBatch(std::vector{run("first", 700), run("low", 100)});
    }
    {
        // The order counter must carry on after a restart, or "second" could rank before "first".
        ScoreStore store(file());
        store.applyBatch(std::vector{run("second", 700)});
        store.applyBatch(std::vector{run("low", 700)});
        store.applyBatch(std::vector{run("best", 701)});
    }
    ScoreStore store(file());
    const auto top = store.loadTop(10);
    ASSERT_EQ(top.size(), 4u);
    EXPECT_EQ(top[0].deviceId, "best");
    EXPECT_EQ(top[1].deviceId, "first");
    EXPECT_EQ(top[2].deviceId, "second");
    EXPECT_EQ(top[3].deviceId, "low");
    EXPECT_EQ(store.loadTop(2).size(), 2u);
}

TEST_F(ScoreStoreTest, AFailedBatchKeepsNothingAndTheNextOneWorks) {
    ScoreStore store(file());
    store.applyBatch(std::vector{run("old", 50)});
    testing::poisonDevice(file(), "poison");

    EXPECT_THROW(store.applyBatch(std::vector{run("fresh", 10), run("old", 90), run("poison", 5)}),
                 StoreError);
    EXPECT_FALSE(store.findPlayer("fresh").has_value());
    EXPECT_EQ(store.findPlayer("old")->best.score, 50);

    const auto stored = store.applyBatch(std::vector{run("fresh", 10)});
    ASSERT_TRUE(stored[0].has_value());
    EXPECT_EQ(store.findPlayer("fresh")->best.score, 10);
}

TEST_F(ScoreStoreTest, UsesWriteAheadLogging) {
    { ScoreStore store(file()); }
    EXPECT_EQ(testing::journalMode(file()), "wal");
}

TEST_F(ScoreStoreTest, KeepsTextExactlyAsSent) {
    ScoreStore store(file());
    const std::string name("quote\" nul\0 \xc3\xa9", 13);
    store.applyBatch(std::vector{Submission{"tolvex", 3, name, "d\r\n'; DROP TABLE players; --", "", "os"}});
    const auto found = store.findPlayer("d\r\n'; DROP TABLE players; --");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->best.playerName, name);
    EXPECT_EQ(found->best.country, "");
}

TEST_F(ScoreStoreTest, SeedingAddsTheSamePlayersEveryTime) {
    ScoreStore store(file());
    store.seedPlayers(1500);
    EXPECT_EQ(store.playerCount(), 1500);
    const auto top = store.loadTop(5);
    store.seedPlayers(1500);
    EXPECT_EQ(store.playerCount(), 1500);
    ASSERT_EQ(store.loadTop(5).size(), 5u);
    EXPECT_EQ(store.loadTop(5)[0].deviceId, top[0].deviceId);
    EXPECT_LE(top[0].score, 1'000'000);
    EXPECT_TRUE(store.findPlayer("seed-1499").has_value());
}

// Small log limits so a short run goes through many background checkpoints and log restarts.
TEST_F(ScoreStoreTest, TheLogIsReusedAndNothingIsLostAcrossCheckpoints) {
    StoreOptions options;
    options.checkpointStepBytes = 32 * 1024;
    options.restartLogBytes = 128 * 1024;
    constexpr int kBatches = 400;
    constexpr int kPerBatch = 25;
    std::set<int> players;
    {
        ScoreStore store(file(), options);
        for (int b = 0; b < kBatches; ++b) {
            std::vector<Submission> batch;
            for (int i = 0; i < kPerBatch; ++i) {
                // Spread over the table so every batch dirties many pages.
                const int player = (b * 7919 + i * 104729) % 3000;
                players.insert(player);
                batch.push_back(run(testing::numbered("p", player), b * 100 + i));
            }
            store.applyBatch(batch);
            store.maintainLog(b % 2 == 0);
        }
        // However slow the background thread, the log never outgrows the restart limit by more than
        // a step and one batch (about 130 KiB here); without restarts it would hold every batch, 50 MiB.
        const auto wal = std::filesystem::path(file().string() + "-wal");
        EXPECT_LT(std::filesystem::file_size(wal), 4u * options.restartLogBytes);
    }
    ScoreStore store(file());
    EXPECT_EQ(store.playerCount(), static_cast<std::int64_t>(players.size()));
    // The last batch's players hold its scores: nothing was lost or rolled back by a checkpoint.
    for (int i = 0; i < kPerBatch; ++i) {
        const int player = ((kBatches - 1) * 7919 + i * 104729) % 3000;
        EXPECT_EQ(store.findPlayer(testing::numbered("p", player))->best.score, (kBatches - 1) * 100 + i);
    }
}

} // namespace
} // namespace tolvex::scores
