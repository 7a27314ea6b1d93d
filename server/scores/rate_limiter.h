#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tolvex::scores {

// A token bucket per client address: `perSecond` requests a second on average, `burst` at once.
// Thread-safe; the table is split in shards so network threads rarely wait on each other, and
// clients whose bucket has filled up again are forgotten, so its size follows the active clients.
class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    RateLimiter(double perSecond, double burst);

    // Whether this client may be answered now (takes a token if so).
    bool allow(std::string_view client, Clock::time_point now);

    // Clients remembered, for tests.
    std::size_t tracked();

private:
    struct Bucket {
        double tokens;
        Clock::time_point last;
    };
    struct Shard {
        std::mutex mutex;
        std::unordered_map<std::string, Bucket> buckets;
        std::size_t sweepAt = 4096;
    };

    double refilled(const Bucket& bucket, Clock::time_point now) const;

    double perSecond_;
    double burst_;
    std::array<Shard, 16> shards_;
};

} // namespace tolvex::scores
