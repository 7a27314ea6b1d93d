#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "scores/leaderboard.h"
#include "support/names.h"

namespace tolvex::scores {
namespace {

BoardEntry entry(const std::string& device, std::int64_t score, std::int64_t seq) {
    return BoardEntry{device, "name-" + device, "Norway", score, seq};
}

std::vector<std::string> devices(const Leaderboard& board) {
    std::vector<std::string> out;
    for (const BoardEntry& row : board.rows()) {
        out.push_back(row.deviceId);
    }
    return out;
}

TEST(Leaderboard, RanksByScoreThenByWhoGotThereFirst) {
    Leaderboard board(10);
    board.offer(entry("late", 500, 7));
    board.offer(entry("low", 100, 1));
    board.offer(entry("early", 500, 3));
    board.offer(entry("top", 900, 9));
    EXPECT_EQ(devices(board), (std::vector<std::string>{"top", "early", "late", "low"}));
    EXPECT_EQ(board.rankOf("top"), 1);
    EXPECT_EQ(board.rankOf("late"), 3);
    EXPECT_EQ(board.rankOf("nobody"), 0);
}

TEST(Leaderboard, AnImprovedDeviceMovesInsteadOfAppearingTwice) {
    Leaderboard board(10);
    board.offer(entry("a", 300, 1));
    board.offer(entry("b", 200, 2));
    EXPECT_TRUE(board.offer(entry("b", 400, 3)));
    EXPECT_EQ(devices(board), (std::vector<std::string>{"b", "a"}));
}

TEST(Leaderboard, KeepsOnlyItsCapacityAndSaysWhetherItChanged) {
    Leaderboard board(3);
    board.offer(entry("a", 30, 1));
    board.offer(entry("b", 20, 2));
    board.offer(entry("c", 10, 3));
    EXPECT_FALSE(board.offer(entry("d", 5, 4)));
    EXPECT_FALSE(board.offer(entry("e", 10, 5))); // ties with the last row but came later
    EXPECT_TRUE(board.offer(entry("f", 15, 6)));
    EXPECT_EQ(devices(board), (std::vector<std::string>{"a", "b", "f"}));
    EXPECT_EQ(board.rankOf("c"), 0);
}

TEST(Leaderboard, ResetSortsAndTrims) {
    Leaderboard board(2);
    board.reset({entry("a", 1, 1), entry("b", 3, 2), entry("c", 3, 1)});
    EXPECT_EQ(devices(board), (std::vector<std::string>{"c", "b"}));
}

// The board must always equal the top of the whole table, though it only ever sees improvements.
TEST(Leaderboard, StaysEqualToTheTopOfAllPlayersUnderRandomImprovements) {
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> pickDevice(0, 299);
    std::uniform_int_distribution<int> pickScore(0, 2000);
    std::map<std::string, BoardEntry> table;
    Leaderboard board(kBoardSize);
    std::int64_t seq = 1;
    for (int step = 0; step < 5000; ++step) {
        const std::string device = testing::numbered("d", pickDevice(random));
        const std::int64_t score = pickScore(random);
        const auto found = table.find(device);
        if (found != table.end() && score <= found->second.score) {
            continue;
        }
        BoardEntry e = entry(device, score, seq++);
        table[device] = e;
        board.offer(e);

        std::vector<BoardEntry> all;
        for (const auto& [id, row] : table) {
            all.push_back(row);
        }
        std::sort(all.begin(), all.end(), ranksBefore);
        all.resize(std::min(all.size(), kBoardSize));
        ASSERT_EQ(board.rows().size(), all.size());
        for (std::size_t i = 0; i < all.size(); ++i) {
            ASSERT_EQ(board.rows()[i].deviceId, all[i].deviceId) << "step " << step << " rank " << i + 1;
        }
    }
}

} // namespace
} // namespace tolvex::scores
