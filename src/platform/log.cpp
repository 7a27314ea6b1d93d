#include "platform/log.h"

#include <cstdio>

namespace tolvex::platform {

void Log::line(std::string text) {
    if (echo_) {
        std::fprintf(stderr, "tolvex: %s\n", text.c_str());
    }
    lines_.push_back(std::move(text));
}

} // namespace tolvex::platform
