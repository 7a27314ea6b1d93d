#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::scores {

// How many rows the game's world competition screen gets.
inline constexpr std::size_t kBoardSize = 50;

// One device's best run, as ranked and shown.
struct BoardEntry {
    std::string deviceId;
    std::string playerName;
    std::string country;
    std::int64_t score = 0;
    // When this best was stored: a counter that only grows, so ties go to whoever got there first.
    std::int64_t seq = 0;
};

// Higher score first; on equal scores, the earlier one.
bool ranksBefore(const BoardEntry& a, const BoardEntry& b);

// The top rows, kept in memory so answering never scans the table.
// Stays exact without ever reading the table again: a device's rank key only improves (its score
// must rise to be stored), so a row pushed off the bottom can only come back through offer().
class Leaderboard {
public:
    explicit Leaderboard(std::size_t capacity = kBoardSize);

    // Replaces the rows, e.g. with the top of the table on start-up (any order).
    void reset(std::vector<BoardEntry> rows);

    // This entry just became its device's best. Returns whether the board changed.
    bool offer(BoardEntry entry);

    // 1-based rank of the device when it is on the board, else 0.
    int rankOf(std::string_view deviceId) const;

    const std::vector<BoardEntry>& rows() const { return rows_; }
    std::size_t capacity() const { return capacity_; }

private:
    std::size_t capacity_;
    std::vector<BoardEntry> rows_;
};

} // namespace tolvex::scores
