#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tolvex::scores {

// The best score a run can report; anything above is a forged or broken client.
inline constexpr std::int64_t kMaxScore = 1'000'000'000;
// Names, countries and the rest are shown on a phone: 64 bytes is plenty and keeps rows small.
// Longer names and countries are cut to it; other longer values are refused.
inline constexpr std::size_t kMaxTextBytes = 64;

// One decoded, validated request from the game.
struct Submission {
    std::string application;
    std::int64_t score = 0;
    std::string playerName;
    std::string deviceId;
    std::string country;
    std::string os;
};

} // namespace tolvex::scores
