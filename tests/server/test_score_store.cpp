#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>

#include "scores/sqlite_store.h"
#include "support/names.h"
#include "support/store_backends.h"
#include "support/store_faults.h"
#include "support/temp_dir.h"

namespace tolvex::scores {
namespace {

using testing::StoreKind;

Submission run(const std::string& device, std::int64_t score, const std::string& name = "Ann",
               const std::string& country = "France") {
    return Submission{"tolvex", score, name, device, country, "iOS"};
}

// The board's rules, the same whichever store keeps the rows.
class StoreRulesTest : public ::testing::TestWithParam<StoreKind> {
protected:
    std::unique_ptr<testing::StoreBackend> backend_ = testing::makeBackend(GetParam());
};

TEST_P(StoreRulesTest, RulesOfTheBoard) {
    const Submission menu{"tolvex", 1, "John", "phone", "U.S.A.", "Android"};
    struct Expected {
        std::int64_t score;
        std::string name;
        std::string country;
    };
    struct Case {
        std::string what;
        std::vector<std::vector<Submission>> batches;
        // The board, best first, by device.
        std::vector<std::string> board;
        std::map<std::string, Expected> rows;
    };
    const Case cases[] = {
        {"a higher score replaces the whole row",
         {{run("phone", 500, "Ann", "France")}, {run("phone", 501, "Annie", "Peru")}},
         {"phone"},
         {{"phone", {501, "Annie", "Peru"}}}},
        {"the menu's request, an equal and a lower score change nothing",
         {{run("phone", 500, "Ann", "France")},
          {menu, run("phone", 500, "Impostor", "Chile")},
          {run("phone", 499, "Impostor", "Chile")}},
         {"phone"},
         {{"phone", {500, "Ann", "France"}}}},
        {"a first submission counts even at score 0, and the menu's creates John",
         {{run("zero", 0)}, {menu}},
         {"phone", "zero"},
         {{"zero", {0, "Ann", "France"}}, {"phone", {1, "John", "U.S.A."}}}},
        {"submissions in one batch apply in order",
         {{run("a", 10, "A1"), run("a", 20, "A2"), run("a", 15, "A3"), run("b", 0)}},
         {"a", "b"},
         {{"a", {20, "A2", "France"}}}},
        {"ties go to whoever got there first, across batches and within one",
         {{run("first", 700), run("low", 100)},
          {run("second", 700)},
          {run("low", 700)},
          {run("zz-early", 650), run("aa-late", 650)},
          {run("best", 701)}},
         {"best", "first", "second", "low", "zz-early", "aa-late"},
         {{"low", {700, "Ann", "France"}}}},
        {"text is kept exactly as sent",
         {{Submission{"tolvex", 3, std::string("quote\" nul\0 \xc3\xa9", 13),
                      "d\r\n'; DROP TABLE players; --", "", "os"}}},
         {"d\r\n'; DROP TABLE players; --"},
         {{"d\r\n'; DROP TABLE players; --", {3, std::string("quote\" nul\0 \xc3\xa9", 13), ""}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto backend = testing::makeBackend(GetParam());
        {
            auto store = backend->open();
            for (std::size_t b = 0; b < c.batches.size(); ++b) {
                // A restart between batches: the order of ties must carry on.
                if (b == 2) {
                    store = backend->open();
                }
                store->applyBatch(c.batches[b]);
            }
        }
        auto store = backend->open();
        std::vector<std::string> board;
        for (const BoardEntry& e : store->loadTop(kBoardSize)) {
            board.push_back(e.deviceId);
        }
        EXPECT_EQ(board, c.board);
        for (const auto& [device, expected] : c.rows) {
            const auto row = store->findPlayer(device);
            ASSERT_TRUE(row.has_value()) << device;
            EXPECT_EQ(row->best.score, expected.score);
            EXPECT_EQ(row->best.playerName, expected.name);
            EXPECT_EQ(row->best.country, expected.country);
        }
    }
}

TEST_P(StoreRulesTest, WhatABatchReportsAndTheLimitOfTheBoard) {
    auto store = backend_->open();
    const auto stored = store->applyBatch(std::vector{run("a", 10), run("a", 20), run("a", 15), run("b", 0)});
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_TRUE(stored[0].has_value());
    ASSERT_TRUE(stored[1].has_value());
    EXPECT_EQ(stored[1]->score, 20);
    EXPECT_GT(stored[1]->seq, stored[0]->seq);
    EXPECT_FALSE(stored[2].has_value());
    EXPECT_TRUE(stored[3].has_value());
    EXPECT_EQ(store->playerCount(), 2);
    EXPECT_EQ(store->loadTop(1).size(), 1u);

    const auto before = store->findPlayer("a");
    store->applyBatch(std::vector{Submission{"tolvex-beta", 21, "A", "a", "Peru", "Android"}});
    const auto after = store->findPlayer("a");
    EXPECT_EQ(after->best.application, "tolvex-beta");
    EXPECT_EQ(after->best.os, "Android");
    EXPECT_GE(after->reachedAtMs, before->reachedAtMs);
}

TEST_P(StoreRulesTest, AFailedBatchKeepsNothingAndTheNextOneWorks) {
    auto store = backend_->open();
    store->applyBatch(std::vector{run("old", 50)});
    backend_->poison("poison");

    EXPECT_THROW(store->applyBatch(std::vector{run("fresh", 10), run("old", 90), run("poison", 5)}),
                 StoreError);
    EXPECT_FALSE(store->findPlayer("fresh").has_value());
    EXPECT_EQ(store->findPlayer("old")->best.score, 50);

    const auto stored = store->applyBatch(std::vector{run("fresh", 10)});
    ASSERT_TRUE(stored[0].has_value());
    EXPECT_EQ(store->findPlayer("fresh")->best.score, 10);
}

TEST_P(StoreRulesTest, SeedingAddsTheSamePlayersEveryTime) {
    auto store = backend_->open();
    store->seedPlayers(1500);
    EXPECT_EQ(store->playerCount(), 1500);
    const auto top = store->loadTop(5);
    store->seedPlayers(1500);
    EXPECT_EQ(store->playerCount(), 1500);
    ASSERT_EQ(store->loadTop(5).size(), 5u);
    EXPECT_EQ(store->loadTop(5)[0].deviceId, top[0].deviceId);
    EXPECT_LE(top[0].score, 1'000'000);
    EXPECT_TRUE(store->findPlayer("seed-1499").has_value());
}

TEST_P(StoreRulesTest, ARemovedPlayerLeavesTheBoardAndMayComeBack) {
    auto store = backend_->open();
    store->applyBatch(std::vector{run("cheat", 999'999), run("honest", 10)});
    EXPECT_TRUE(backend_->open()->removePlayer("cheat"));
    EXPECT_FALSE(store->removePlayer("cheat"));
    EXPECT_FALSE(store->findPlayer("cheat").has_value());
    ASSERT_EQ(store->loadTop(kBoardSize).size(), 1u);
    EXPECT_TRUE(store->ping());
    // The writer learns of a removal by another process before it next answers.
    store->applyBatch(std::vector{run("honest", 11)});
    const auto board = store->boardChangedElsewhere(kBoardSize);
    ASSERT_TRUE(board.has_value());
    ASSERT_EQ(board->size(), 1u);
    EXPECT_EQ(board->front().deviceId, "honest");
    store->applyBatch(std::vector{run("cheat", 5)});
    EXPECT_EQ(store->findPlayer("cheat")->best.score, 5);
}

INSTANTIATE_TEST_SUITE_P(BothStores, StoreRulesTest,
                         ::testing::Values(StoreKind::sqlite, StoreKind::postgres),
                         [](const auto& param) { return testing::kindName(param.param); });

class ScoreStoreTest : public ::testing::Test {
protected:
    std::filesystem::path file() const { return dir_.path() / "scores.db"; }

    testing::TempDir dir_;
};

TEST_F(ScoreStoreTest, UsesWriteAheadLogging) {
    { SqliteStore store(file()); }
    EXPECT_EQ(testing::journalMode(file()), "wal");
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
        SqliteStore store(file(), options);
        for (int b = 0; b < kBatches; ++b) {
            std::vector<Submission> batch;
            for (int i = 0; i < kPerBatch; ++i) {
                // Spread over the table so every batch dirties many pages.
                const int player = (b * 7919 + i * 104729) % 3000;
                players.insert(player);
                batch.push_back(run(testing::numbered("p", player), b * 100 + i));
            }
            store.applyBatch(batch);
            store.maintain(b % 2 == 0);
        }
        // However slow the background thread, the log never outgrows the restart limit by more than
        // a step and one batch (about 130 KiB here); without restarts it would hold every batch, 50 MiB.
        const auto wal = std::filesystem::path(file().string() + "-wal");
        EXPECT_LT(std::filesystem::file_size(wal), 4u * options.restartLogBytes);
    }
    SqliteStore store(file());
    EXPECT_EQ(store.playerCount(), static_cast<std::int64_t>(players.size()));
    // The last batch's players hold its scores: nothing was lost or rolled back by a checkpoint.
    for (int i = 0; i < kPerBatch; ++i) {
        const int player = ((kBatches - 1) * 7919 + i * 104729) % 3000;
        EXPECT_EQ(store.findPlayer(testing::numbered("p", player))->best.score, (kBatches - 1) * 100 + i);
    }
}

} // namespace
} // namespace tolvex::scores
