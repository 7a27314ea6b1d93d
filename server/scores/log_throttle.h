#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string_view>

namespace tolvex::scores {

// One kind of repeated log line (a failed batch, a refused connection), said once in a while
// rather than per event: a flood of thousands a second would bury everything else in the log and
// cost the service time when it has least to spare. Thread-safe.
class LogThrottle {
public:
    using Clock = std::chrono::steady_clock;

    explicit LogThrottle(Clock::duration every = std::chrono::seconds(10)) : every_(every) {}

    // Writes "tolvex-scores: LINE" to stderr the first time and then at most once per `every`,
    // adding how many like it were left unsaid since.
    void say(std::string_view line, Clock::time_point now = Clock::now());

    // Whether a line is due now; `unsaid` receives how many were held back before it. For tests.
    bool due(Clock::time_point now, std::uint64_t& unsaid);

private:
    Clock::duration every_;
    std::mutex mutex_;
    bool saidOnce_ = false;
    Clock::time_point saidAt_{};
    std::uint64_t unsaid_ = 0;
};

} // namespace tolvex::scores
