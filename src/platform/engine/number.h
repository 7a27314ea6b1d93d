#pragma once

#include <cctype>
#include <cerrno>
#include <charconv>
#include <concepts>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace tolvex::platform {

namespace number_detail {

// Standard libraries without floating-point <charconv> (the web build's) read and write decimals
// through the C library, to the same rule: an optional minus, then a digit or a point, no hex.
#ifdef __cpp_lib_to_chars
inline constexpr bool kFloatCharconv = true;
#else
inline constexpr bool kFloatCharconv = false;
#endif

inline bool readDecimal(std::string_view text, double& value) {
    const std::string s(text);
    const std::size_t first = !s.empty() && s[0] == '-' ? 1 : 0;
    if (first >= s.size() || !(std::isdigit(static_cast<unsigned char>(s[first])) || s[first] == '.') ||
        s.find_first_of("xX") != std::string::npos) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtod(s.c_str(), &end);
    return errno == 0 && end == s.c_str() + s.size();
}

} // namespace number_detail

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
    if constexpr (std::floating_point<T> && !number_detail::kFloatCharconv) {
        double d = 0;
        if (!number_detail::readDecimal(text, d)) {
            return std::nullopt;
        }
        value = static_cast<T>(d);
        read.ptr = end;
    } else if constexpr (std::floating_point<T>) {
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

/// A number in its shortest exact form: it reads back to the same bits (9 digits for a float, 17 for
/// a double where the standard library cannot find the shortest).
template <typename T>
requires std::integral<T> || std::floating_point<T> std::string writeNumber(T v) {
    char buffer[64];
    if constexpr (std::floating_point<T> && !number_detail::kFloatCharconv) {
        std::snprintf(buffer, sizeof buffer, "%.*g", std::is_same_v<T, float> ? 9 : 17,
                      static_cast<double>(v));
        return buffer;
    } else {
        const auto written = std::to_chars(buffer, buffer + sizeof buffer, v);
        return std::string(buffer, written.ptr);
    }
}

/// How a person is told what `parseNumber` takes: "a whole number from 1 to 8".
template <typename T>
requires std::integral<T> || std::floating_point<T> std::string numberRule(T min, T max) {
    return std::string(std::integral<T> ? "a whole number" : "a number") + " from " + writeNumber(min) +
           " to " + writeNumber(max);
}

} // namespace tolvex::platform
