/*
 * Keeps diagnostics and player notices in two separate lists, both growing in call order, with one
 * shared optional echo to stderr.
 */
#include "platform/engine/log.h"

#include <cstdio>

namespace tolvex::platform {

void Log::line(std::string text) {
    echo(text);
    lines_.push_back(std::move(text));
}

void Log::tell(std::string text) {
    echo(text);
    told_.push_back(std::move(text));
}

void Log::echo(const std::string& text) const {
    if (echo_) {
        std::fprintf(stderr, "tolvex: %s\n", text.c_str());
    }
}

} // namespace tolvex::platform
