#include "scores/rate_limiter.h"

#include <algorithm>
#include <functional>

namespace tolvex::scores {

RateLimiter::RateLimiter(double perSecond, double burst)
    : perSecond_(perSecond), burst_(std::max(burst, 1.0)) {}

double RateLimiter::refilled(const Bucket& bucket, Clock::time_point now) const {
    const std::chrono::duration<double> waited = now - bucket.last;
    return std::min(burst_, bucket.tokens + std::max(waited.count(), 0.0) * perSecond_);
}

bool RateLimiter::allow(std::string_view client, Clock::time_point now) {
    Shard& shard = shards_[std::hash<std::string_view>{}(client) % shards_.size()];
    std::lock_guard lock(shard.mutex);
    if (shard.buckets.size() >= shard.sweepAt) {
        // A full bucket says nothing a new one wouldn't: drop those.
        std::erase_if(shard.buckets,
                      [&](const auto& entry) { return refilled(entry.second, now) >= burst_; });
        shard.sweepAt = std::max<std::size_t>(4096, shard.buckets.size() * 2);
    }
    auto [it, fresh] = shard.buckets.try_emplace(std::string(client), Bucket{burst_, now});
    Bucket& bucket = it->second;
    if (!fresh) {
        bucket.tokens = refilled(bucket, now);
        bucket.last = std::max(bucket.last, now);
    }
    if (bucket.tokens < 1.0) {
        return false;
    }
    bucket.tokens -= 1.0;
    return true;
}

std::size_t RateLimiter::tracked() {
    std::size_t n = 0;
    for (Shard& shard : shards_) {
        std::lock_guard lock(shard.mutex);
        n += shard.buckets.size();
    }
    return n;
}

} // namespace tolvex::scores
