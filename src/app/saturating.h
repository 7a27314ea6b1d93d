#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace tolvex::app {

/// `a + b`, held at the ends of the 64-bit range instead of wrapping: stored values are taken as
/// they are, so a balance at the limit plus a run's award stays at the limit.
constexpr std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

/// `x` rounded down to a whole number, held at the ends of the 64-bit range (0 for not-a-number):
/// tallies grow with stored values, and a conversion out of range would be undefined.
inline std::int64_t saturatingFloor(double x) {
    if (x != x) {
        return 0;
    }
    // 2^63 is the first double beyond the range; everything below it converts exactly.
    if (x >= 0x1p63) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (x < -0x1p63) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(std::floor(x));
}

} // namespace tolvex::app
