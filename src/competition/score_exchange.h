#pragma once

#include "app/game.h"
#include "competition/score_query.h"
#include "platform/engine/net.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::competition {

/// What a leaderboard screen submits.
struct ScoreEntry {
    std::int64_t score = 0;
    std::string playername;
    std::string country;
};

/// The query of the score exchange: application, score, playername, deviceid, country and os, in
/// that order, each encoded, with the stand-ins for empty values ("John" with score 0, "playerid",
/// "U.S.A.").
std::string scoreQuery(const ScoreEntry& entry, const std::string& deviceId);

/// The full request address for the service at `baseUrl`.
std::string scoreUrl(const std::string& baseUrl, const std::string& query);

/// Sends one score exchange as an HTTP GET; `done` runs exactly once, later, on the game thread.
void sendScoreExchange(app::Game& game, const ScoreEntry& entry,
                       std::function<void(const platform::HttpResult&)> done);

/// One leaderboard row as drawn: a field of the wrong type is empty, the score is its decimal text.
struct LeaderboardRow {
    std::string playername;
    std::string country;
    std::string score;
};

struct LeaderboardAnswer {
    std::vector<LeaderboardRow> rows;
    /// The 1-based row the service marks as the sender's; 0 when `pos` is missing, not a number or
    /// not a whole number.
    std::int64_t pos = 0;
};

/// An answer body read as a leaderboard, or why it cannot be drawn as one.
struct DecodedAnswer {
    std::optional<LeaderboardAnswer> board;
    std::string problem;
};

/// Reads the answer body; never throws. A body that is not JSON (or over 1 MiB, or nested deeper
/// than 64), has no `scores` list, or has a row without `playername`, `country` or `score` gives no
/// board and a problem such as "row 3 has no score".
DecodedAnswer decodeLeaderboard(std::string_view body);

} // namespace tolvex::competition
