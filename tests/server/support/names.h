#pragma once

#include <string>
#include <string_view>

namespace tolvex::scores::testing {

// "p" + 7 -> "p7". Built by appending: GCC 12 at -O3 misreports `"p" + std::to_string(n)` (-Wrestrict).
inline std::string numbered(std::string_view prefix, long long n) {
    std::string out(prefix);
    out += std::to_string(n);
    return out;
}

} // namespace tolvex::scores::testing
