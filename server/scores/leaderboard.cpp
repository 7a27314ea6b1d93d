#include "scores/leaderboard.h"

#include <algorithm>

namespace tolvex::scores {

bool ranksBefore(const BoardEntry& a, const BoardEntry& b) {
    if (a.score != b.score) {
        return a.score > b.score;
    }
    return a.seq < b.seq;
}

Leaderboard::Leaderboard(std::size_t capacity) : capacity_(capacity) {
    rows_.reserve(capacity_ + 1);
}

void Leaderboard::reset(std::vector<BoardEntry> rows) {
    std::sort(rows.begin(), rows.end(), ranksBefore);
    if (rows.size() > capacity_) {
        rows.resize(capacity_);
    }
    rows_ = std::move(rows);
}

bool Leaderboard::offer(BoardEntry entry) {
    const auto previous = std::find_if(rows_.begin(), rows_.end(),
                                       [&](const BoardEntry& row) { return row.deviceId == entry.deviceId; });
    const bool wasOnBoard = previous != rows_.end();
    if (wasOnBoard) {
        rows_.erase(previous);
    }
    const auto at = std::upper_bound(rows_.begin(), rows_.end(), entry, ranksBefore);
    if (static_cast<std::size_t>(at - rows_.begin()) >= capacity_) {
        return wasOnBoard;
    }
    rows_.insert(at, std::move(entry));
    if (rows_.size() > capacity_) {
        rows_.pop_back();
    }
    return true;
}

int Leaderboard::rankOf(std::string_view deviceId) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].deviceId == deviceId) {
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

} // namespace tolvex::scores
