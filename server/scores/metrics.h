#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolvex::scores {

// The service's counters, shown on /metrics in Prometheus' text format. Updated from every thread
// without locks; a scrape may see a request counted by status a moment before its latency, but each
// histogram is consistent in itself.
class Metrics {
public:
    // Upper bounds of the latency buckets, in seconds (request fully read to answer handed to the socket).
    static constexpr std::array<double, 12> kLatencyBounds = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                              0.05,   0.1,   0.25,   0.5,   1.0,  2.5};
    // Upper bounds of the verification time buckets, in seconds (one record replayed).
    static constexpr std::array<double, 12> kVerifyBounds = {0.0005, 0.001, 0.002, 0.003, 0.005, 0.0075,
                                                             0.01,   0.015, 0.02,  0.03,  0.05,  0.1};
    // Why a proof is refused, as its answer and the log say; `busy` is the full pool's 503.
    static constexpr std::array<std::string_view, 11> kRefusals = {
        "unknown-ticket", "expired-ticket", "used-ticket", "other-device", "other-version", "not-competition",
        "other-seed",     "too-soon",       "damaged",     "mismatch",     "busy"};
    // Upper bounds of the batch size buckets, in submissions.
    static constexpr std::array<double, 9> kBatchBounds = {1, 2, 4, 8, 16, 64, 256, 512, 1024};

    void countAnswer(unsigned status, std::chrono::steady_clock::duration latency);
    void countBatch(std::size_t submissions);
    void countStoreError() { storeErrors_.fetch_add(1, std::memory_order_relaxed); }
    void countRateLimited() { rateLimited_.fetch_add(1, std::memory_order_relaxed); }
    void countConnectionRefused() { connectionsRefused_.fetch_add(1, std::memory_order_relaxed); }
    void countTicket() { tickets_.fetch_add(1, std::memory_order_relaxed); }
    void countProven() { proven_.fetch_add(1, std::memory_order_relaxed); }
    // `reason` is one of kRefusals.
    void countRefusal(std::string_view reason);
    void countVerification(std::chrono::steady_clock::duration took);

    std::string render() const;

private:
    struct Histogram {
        // One slot per bound, then one for what lies past the last; the count is their total.
        std::array<std::atomic<std::uint64_t>, 16> buckets{};
        // Sum in microseconds (latency) or submissions (batches), so it stays an integer.
        std::atomic<std::uint64_t> sum{0};
    };

    // Statuses the service gives, in this order; anything else lands in the last slot.
    static constexpr std::array<unsigned, 11> kStatuses = {200, 204, 400, 404, 405, 413,
                                                           422, 429, 431, 500, 503};
    std::array<std::atomic<std::uint64_t>, kStatuses.size() + 1> answers_{};
    Histogram latency_;
    Histogram batches_;
    std::atomic<std::uint64_t> storeErrors_{0};
    std::atomic<std::uint64_t> rateLimited_{0};
    std::atomic<std::uint64_t> connectionsRefused_{0};
    std::atomic<std::uint64_t> tickets_{0};
    std::atomic<std::uint64_t> proven_{0};
    std::array<std::atomic<std::uint64_t>, kRefusals.size()> refusals_{};
    Histogram verifications_;
};

} // namespace tolvex::scores
