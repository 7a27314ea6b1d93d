#pragma once

#include <cstdint>

namespace tolvex::platform {

/// The one seedable generator behind every draw of the game, so a seed and a list of inputs
/// replay a run exactly. Its own arithmetic (no library distribution), the same on every platform.
class Random {
public:
    explicit Random(std::uint64_t seed = 1) { reseed(seed); }

    void reseed(std::uint64_t seed) {
        state_ = seed ^ 0x9E3779B97F4A7C15ull;
        if (state_ == 0) {
            state_ = 1;
        }
    }

    /// A whole number drawn uniformly from lo to hi, both included; lo when hi < lo.
    std::int64_t range(std::int64_t lo, std::int64_t hi) {
        if (hi <= lo) {
            return lo;
        }
        const std::uint64_t span = static_cast<std::uint64_t>(hi - lo) + 1;
        // Rejection keeps every value equally likely.
        const std::uint64_t limit = UINT64_MAX - UINT64_MAX % span;
        std::uint64_t v;
        do {
            v = next();
        } while (v >= limit);
        return lo + static_cast<std::int64_t>(v % span);
    }

    /// One whole 64-bit draw: the seed of a generator of its own (each run has one).
    std::uint64_t nextSeed() { return next(); }

    std::uint64_t draws() const { return draws_; }

private:
    // xorshift64*: small, fast and good enough for a game's draws.
    std::uint64_t next() {
        ++draws_;
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1Dull;
    }
    std::uint64_t state_ = 1;
    std::uint64_t draws_ = 0;
};

} // namespace tolvex::platform
