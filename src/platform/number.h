#pragma once

#include <charconv>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tolvex::platform {

/// The one way the game reads a number typed by a person (a flag, a driver script): the whole text
/// is the number, with no sign but a leading minus, no spaces, no hexadecimal, and it lies from
/// `min` to `max`. Whole types take whole numbers only; floating types also take decimals and
/// exponents ("2.5", "1e3"), never infinity or NaN.
template <typename T>
requires std::integral<T> || std::floating_point<T> std::optional<T> parseNumber(std::string_view text, T min,
                                                                                 T max) {
    T value{};
    const char* const end = text.data() + text.size();
    std::from_chars_result read{};
    if constexpr (std::floating_point<T>) {
        read = std::from_chars(text.data(), end, value, std::chars_format::general);
    } else {
        read = std::from_chars(text.data(), end, value);
    }
    // Out-of-type values (1e400, 2^64) fail to read; NaN fails both comparisons.
    if (text.empty() || read.ec != std::errc{} || read.ptr != end || !(value >= min && value <= max)) {
        return std::nullopt;
    }
    return value;
}

/// How a person is told what `parseNumber` takes: "a whole number from 1 to 8".
template <typename T>
requires std::integral<T> || std::floating_point<T> std::string numberRule(T min, T max) {
    const auto write = [](T v) {
        char buffer[64];
        const auto written = std::to_chars(buffer, buffer + sizeof buffer, v);
        return std::string(buffer, written.ptr);
    };
    return std::string(std::integral<T> ? "a whole number" : "a number") + " from " + write(min) + " to " +
           write(max);
}

} // namespace tolvex::platform
