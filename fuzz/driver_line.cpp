// The driver's line reader on any line a script can hold: it never crashes, and a line it takes
// names a command, with numbers that are finite.
#include "platform/headless/driver.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    const auto line = tolvex::platform::headless::parseLine(raw);
    if (!line.error.empty() && line.command != nullptr) {
        std::abort();
    }
    for (const auto& argument : line.arguments) {
        if (!std::isfinite(argument.number)) {
            std::abort();
        }
    }
    return 0;
}
