#include "scores/score_store.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace tolvex::scores {

std::int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::vector<Submission> seedBatch(std::int64_t first, std::int64_t count) {
    static constexpr std::array<std::string_view, 6> kCountries = {"France", "Brazil", "Japan",
                                                                   "U.S.A.", "Kenya",  "Norway"};
    std::vector<Submission> batch;
    batch.reserve(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
    for (std::int64_t n = first; n < first + count; ++n) {
        // splitmix64 of the player's number: the same players every time, spread over the whole
        // score range, whichever slice is asked for.
        std::uint64_t z = 0x7017e5u + static_cast<std::uint64_t>(n + 1) * 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;

        Submission s;
        s.application = "tolvex";
        s.deviceId = "seed-" + std::to_string(n);
        s.playerName = "Runner " + std::to_string(n);
        s.country = std::string(kCountries[z % kCountries.size()]);
        s.os = (z >> 8) % 2 ? "Android" : "iOS";
        s.score = static_cast<std::int64_t>((z >> 16) % 1'000'001);
        batch.push_back(std::move(s));
    }
    return batch;
}

bool isPostgresUri(std::string_view db) {
    return db.starts_with("postgresql://") || db.starts_with("postgres://");
}

} // namespace tolvex::scores
