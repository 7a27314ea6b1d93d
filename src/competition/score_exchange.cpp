#include "competition/score_exchange.h"

#include "app/catalogue.h"
#include "platform/engine/json.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace tolvex::competition {

namespace {

std::string scoreText(const nlohmann::json& v) {
    // Unsigned first: every whole number is also "integer", and one above 2^63 read as signed would
    // show negative.
    if (v.is_number_unsigned()) {
        return std::to_string(v.get<std::uint64_t>());
    }
    if (v.is_number_integer()) {
        return std::to_string(v.get<std::int64_t>());
    }
    if (v.is_number_float()) {
        // Written as a number's text usually is on a phone: 12.0 shows as 12, 12.5 as 12.5.
        char text[32];
        std::snprintf(text, sizeof text, "%.14g", v.get<double>());
        return text;
    }
    return "";
}

std::string textOf(const nlohmann::json& v) {
    return v.is_string() ? v.get<std::string>() : std::string();
}

// Only a JSON number can mark a row; 2.0 marks row 2 like 2 does, 2.5 marks none.
std::int64_t markedRow(const nlohmann::json& answer) {
    const auto it = answer.find("pos");
    if (it == answer.end() || !it->is_number()) {
        return 0;
    }
    if (it->is_number_integer()) {
        return it->get<std::int64_t>();
    }
    if (it->is_number_unsigned()) {
        const auto u = it->get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? 0
                   : static_cast<std::int64_t>(u);
    }
    const double d = it->get<double>();
    if (!std::isfinite(d) || d != std::floor(d) || std::abs(d) > 1e15) {
        return 0;
    }
    return static_cast<std::int64_t>(d);
}

} // namespace

std::string scoreQuery(const ScoreEntry& entry, const std::string& deviceId) {
    std::int64_t score = entry.score;
    std::string playername = entry.playername;
    if (playername.empty()) {
        // A result without a name is never ranked under someone else's.
        playername = "John";
        score = 0;
    }
    const std::string deviceid = deviceId.empty() ? "playerid" : deviceId;
    const std::string country = entry.country.empty() ? "U.S.A." : entry.country;
    const auto& identity = app::catalogue::stats[0];
    return score_query::join(
        {identity.appname, std::to_string(score), playername, deviceid, country, identity.os});
}

std::string scoreUrl(const std::string& baseUrl, const std::string& query) {
    return baseUrl + kScorePage + "?" + query;
}

void sendScoreExchange(app::Game& game, const ScoreEntry& entry,
                       std::function<void(const platform::HttpResult&)> done) {
    auto& p = game.platform;
    const std::string url = scoreUrl(game.config.scoreBaseUrl, scoreQuery(entry, p.system().deviceId()));
    p.http().get(url, std::move(done));
}

DecodedAnswer decodeLeaderboard(std::string_view body) {
    DecodedAnswer out;
    const platform::JsonLimits limits;
    const auto parsed = platform::parseJson(body, limits);
    if (!parsed) {
        out.problem = body.size() > limits.maxBytes                      ? "too large"
                      : platform::nestsDeeperThan(body, limits.maxDepth) ? "nested too deep"
                                                                         : "not JSON";
        return out;
    }
    const nlohmann::json& answer = *parsed;
    if (!answer.is_object()) {
        out.problem = "not a JSON object";
        return out;
    }
    const auto scores = answer.find("scores");
    if (scores == answer.end()) {
        out.problem = "no scores";
        return out;
    }
    if (!scores->is_array()) {
        out.problem = "scores is not a list";
        return out;
    }
    LeaderboardAnswer board;
    board.rows.reserve(scores->size());
    std::size_t n = 0;
    for (const auto& row : *scores) {
        ++n;
        const std::string where = "row " + std::to_string(n);
        if (!row.is_object()) {
            out.problem = where + " is not an object";
            return out;
        }
        for (const char* field : {"playername", "country", "score"}) {
            if (!row.contains(field)) {
                out.problem = where + " has no " + field;
                return out;
            }
        }
        board.rows.push_back({textOf(row["playername"]), textOf(row["country"]), scoreText(row["score"])});
    }
    board.pos = markedRow(answer);
    out.board = std::move(board);
    return out;
}

} // namespace tolvex::competition
