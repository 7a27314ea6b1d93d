/*
 * Decides under a mutex whether a line is due, and writes it after the lock is released.
 */
#include "scores/log_throttle.h"

#include <iostream>
#include <string>

namespace tolvex::scores {

bool LogThrottle::due(Clock::time_point now, std::uint64_t& unsaid) {
    std::lock_guard lock(mutex_);
    // Without saidOnce_ the first line could be held back: a default saidAt_ is the clock's epoch,
    // which may lie less than every_ ago.
    if (saidOnce_ && now - saidAt_ < every_) {
        ++unsaid_;
        return false;
    }
    saidOnce_ = true;
    saidAt_ = now;
    unsaid = unsaid_;
    unsaid_ = 0;
    return true;
}

void LogThrottle::say(std::string_view line, Clock::time_point now) {
    std::uint64_t unsaid = 0;
    if (!due(now, unsaid)) {
        return;
    }
    std::string out = "tolvex-scores: ";
    out.append(line);
    if (unsaid > 0) {
        out.append(" (").append(std::to_string(unsaid)).append(" more like this since the last one said)");
    }
    out.push_back('\n');
    // One write per line, so lines from several threads never interleave.
    std::cerr << out << std::flush;
}

} // namespace tolvex::scores
