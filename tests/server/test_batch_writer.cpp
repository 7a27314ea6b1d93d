#include <gtest/gtest.h>

#include <thread>

#include "scores/batch_writer.h"
#include "scores/sqlite_store.h"
#include "support/answers.h"
#include "support/names.h"
#include "support/store_faults.h"
#include "support/temp_dir.h"

namespace tolvex::scores {
namespace {

using testing::answerJson;
using testing::boardRows;
using testing::numbered;
using testing::submitAndWait;

Submission run(const std::string& device, std::int64_t score, const std::string& name) {
    return Submission{"tolvex", score, name, device, "Norway", "Android"};
}

// The request the game sends when the board is opened from the menu.
Submission menuRequest(const std::string& device) {
    return Submission{"tolvex", 1, "John", device, "U.S.A.", "Android"};
}

class BatchWriterTest : public ::testing::Test {
protected:
    std::filesystem::path file() const { return dir_.path() / "scores.db"; }

    testing::TempDir dir_;
};

TEST_F(BatchWriterTest, PosIsTheSendersRankOnlyWhileOnTheTop50) {
    SqliteStore store(file());
    BatchWriter writer(store);
    // 60 players, "p1" lowest: p11..p60 make the board.
    for (int i = 1; i <= 60; ++i) {
        submitAndWait(writer, run(numbered("p", i), i * 10, numbered("P", i)));
    }
    const Outcome top = submitAndWait(writer, menuRequest("p60"));
    ASSERT_TRUE(top.stored);
    EXPECT_EQ(top.pos, 1);
    const auto answer = answerJson(top);
    ASSERT_EQ(answer.at("scores").size(), 50u);
    EXPECT_EQ(boardRows(answer).front(), "P60:600");
    EXPECT_EQ(boardRows(answer).back(), "P11:110");
    EXPECT_EQ(answer.at("pos"), 1);

    EXPECT_EQ(submitAndWait(writer, menuRequest("p11")).pos, 50);
    EXPECT_EQ(submitAndWait(writer, menuRequest("p10")).pos, 0);
    // A new device asking from the menu gets a row (score 1), far below the board.
    EXPECT_EQ(submitAndWait(writer, menuRequest("newcomer")).pos, 0);
    EXPECT_EQ(store.findPlayer("newcomer")->best.playerName, "John");

    // Climbing onto the board shows at once, in the answer to that very submission.
    const Outcome climbed = submitAndWait(writer, run("p10", 335, "P10"));
    EXPECT_EQ(climbed.pos, 28); // below p34..p60, above p33
    EXPECT_EQ(boardRows(answerJson(climbed)).back(), "P12:120");
}

TEST_F(BatchWriterTest, TheMenuRequestNeverRenamesAPlayer) {
    SqliteStore store(file());
    BatchWriter writer(store);
    submitAndWait(writer, run("phone", 4200, "Ann"));
    const Outcome menu = submitAndWait(writer, menuRequest("phone"));
    EXPECT_EQ(boardRows(answerJson(menu)), std::vector<std::string>{"Ann:4200"});
    EXPECT_EQ(answerJson(menu).at("scores")[0].at("country"), "Norway");
    EXPECT_EQ(menu.pos, 1);
}

TEST_F(BatchWriterTest, EqualScoresRankByWhoGotThereFirst) {
    SqliteStore store(file());
    BatchWriter writer(store);
    submitAndWait(writer, run("a", 300, "A"));
    submitAndWait(writer, run("b", 300, "B"));
    submitAndWait(writer, run("c", 200, "C"));
    const Outcome c = submitAndWait(writer, run("c", 300, "C"));
    EXPECT_EQ(boardRows(answerJson(c)), (std::vector<std::string>{"A:300", "B:300", "C:300"}));
    EXPECT_EQ(c.pos, 3);
}

TEST_F(BatchWriterTest, ManySendersAtOnceAreAllAnsweredAndStored) {
    SqliteStore store(file());
    BatchWriter writer(store, WriterOptions{16});
    constexpr int kThreads = 8;
    constexpr int kEach = 40;
    std::vector<std::thread> senders;
    std::atomic<int> stored{0};
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const std::string device = numbered(numbered("t", t) + "-", i);
                if (submitAndWait(writer, run(device, t * 1000 + i, device)).stored) {
                    ++stored;
                }
            }
        });
    }
    for (std::thread& s : senders) {
        s.join();
    }
    EXPECT_EQ(stored.load(), kThreads * kEach);
    EXPECT_EQ(store.playerCount(), kThreads * kEach);
    const Outcome best = submitAndWait(writer, menuRequest("t7-39"));
    EXPECT_EQ(best.pos, 1);
    EXPECT_EQ(boardRows(answerJson(best))[1], "t7-38:7038");
}

TEST_F(BatchWriterTest, TheBoardIsReadBackOnStart) {
    {
        SqliteStore store(file());
        BatchWriter writer(store);
        submitAndWait(writer, run("x", 10, "X"));
        submitAndWait(writer, run("y", 20, "Y"));
    }
    SqliteStore store(file());
    BatchWriter writer(store);
    const Outcome answer = submitAndWait(writer, menuRequest("x"));
    EXPECT_EQ(boardRows(answerJson(answer)), (std::vector<std::string>{"Y:20", "X:10"}));
    EXPECT_EQ(answer.pos, 2);
}

TEST_F(BatchWriterTest, AFailedCommitIsReportedAndNeverShown) {
    SqliteStore store(file());
    BatchWriter writer(store);
    submitAndWait(writer, run("ok", 10, "Ok"));
    testing::poisonDevice(file(), "poison");
    const Outcome failed = submitAndWait(writer, run("poison", 999, "Poison"));
    EXPECT_FALSE(failed.stored);
    const Outcome after = submitAndWait(writer, menuRequest("ok"));
    EXPECT_TRUE(after.stored);
    EXPECT_EQ(boardRows(answerJson(after)), std::vector<std::string>{"Ok:10"});
}

TEST_F(BatchWriterTest, AfterStopSubmissionsAreAnsweredAsNotStored) {
    SqliteStore store(file());
    BatchWriter writer(store);
    writer.stop();
    EXPECT_FALSE(submitAndWait(writer, run("late", 5, "Late")).stored);
    EXPECT_FALSE(store.findPlayer("late").has_value());
}

} // namespace
} // namespace tolvex::scores
