#pragma once

// The score exchange's query as both ends read it: the six keys in the order the game sends them
// and the game's form encoder. The game, the score service and their tests all build on this one
// header, so an encoder and a decoder cannot drift apart; it needs nothing but the standard library.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace tolvex::competition {

/// The page of the score service that takes a result and answers with the leaderboard.
inline constexpr const char* kScorePage = "/Vendrakoli.aspx";

/// The game's form encoder for query values: every line feed becomes CR LF, every byte but an
/// ASCII letter, digit or space becomes %XX (upper-case hex), and then every space becomes "+".
inline std::string url_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(text.size() * 3);
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        const bool letterOrDigit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (c == '\n') {
            // The carriage return put before a line feed is escaped like any other byte.
            escaped += "%0D%0A";
        } else if (c == ' ') {
            escaped += '+';
        } else if (letterOrDigit) {
            escaped += c;
        } else {
            escaped += '%';
            escaped += kHex[b >> 4];
            escaped += kHex[b & 0xF];
        }
    }
    return escaped;
}

namespace score_query {

/// The place of each value in the query.
enum Field : std::size_t { kApplication, kScore, kPlayerName, kDeviceId, kCountry, kOs, kFieldCount };

/// The keys, in the order they are sent.
inline constexpr std::array<std::string_view, kFieldCount> kKeys = {"application", "score",   "playername",
                                                                    "deviceid",    "country", "os"};

/// The six values as text (the score in decimal digits), by their place.
using Values = std::array<std::string, kFieldCount>;

/// The query (what follows "?"): key=value for every field in order, joined by "&", each value
/// through url_encode.
inline std::string join(const Values& values) {
    std::string query;
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        if (i > 0) {
            query += '&';
        }
        query += kKeys[i];
        query += '=';
        query += url_encode(values[i]);
    }
    return query;
}

} // namespace score_query

} // namespace tolvex::competition
