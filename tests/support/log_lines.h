#pragma once

#include "platform/engine/log.h"

#include <cstddef>
#include <string_view>

namespace tolvex::testing {

/// How many of the log's lines contain `needle`: "logged once" checks count them.
inline std::size_t linesWith(const platform::Log& log, std::string_view needle) {
    std::size_t n = 0;
    for (const auto& line : log.lines()) {
        n += line.find(needle) != std::string_view::npos ? 1 : 0;
    }
    return n;
}

} // namespace tolvex::testing
