#include "scores/metrics.h"

#include <cstdio>
#include <span>

namespace tolvex::scores {

namespace {

template <std::size_t N>
void observe(std::span<const double, N> bounds, std::span<std::atomic<std::uint64_t>> buckets, double value) {
    std::size_t slot = bounds.size(); // past the last bound: the +Inf bucket's own slot
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        if (value <= bounds[i]) {
            slot = i;
            break;
        }
    }
    buckets[slot].fetch_add(1, std::memory_order_relaxed);
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

template <std::size_t N>
void renderHistogram(std::string& out, const char* name, const char* help, std::span<const double, N> bounds,
                     std::span<const std::atomic<std::uint64_t>> buckets, double sum) {
    out.append("# HELP ").append(name).append(" ").append(help).append("\n");
    out.append("# TYPE ").append(name).append(" histogram\n");
    // Each bucket is read once and the total is their sum, so a scrape taken mid-request still has
    // buckets that never decrease and a +Inf equal to the count.
    std::uint64_t cumulative = 0;
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        cumulative += buckets[i].load(std::memory_order_relaxed);
        out.append(name).append("_bucket{le=\"").append(number(bounds[i])).append("\"} ");
        out.append(std::to_string(cumulative)).append("\n");
    }
    const std::uint64_t count = cumulative + buckets[bounds.size()].load(std::memory_order_relaxed);
    out.append(name).append("_bucket{le=\"+Inf\"} ").append(std::to_string(count)).append("\n");
    out.append(name).append("_sum ").append(number(sum)).append("\n");
    out.append(name).append("_count ").append(std::to_string(count)).append("\n");
}

void renderCounter(std::string& out, const char* name, const char* help, std::uint64_t value) {
    out.append("# HELP ").append(name).append(" ").append(help).append("\n");
    out.append("# TYPE ").append(name).append(" counter\n");
    out.append(name).append(" ").append(std::to_string(value)).append("\n");
}

} // namespace

void Metrics::countAnswer(unsigned status, std::chrono::steady_clock::duration latency) {
    std::size_t slot = kStatuses.size();
    for (std::size_t i = 0; i < kStatuses.size(); ++i) {
        if (kStatuses[i] == status) {
            slot = i;
        }
    }
    answers_[slot].fetch_add(1, std::memory_order_relaxed);
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(latency).count();
    observe(std::span<const double, kLatencyBounds.size()>(kLatencyBounds), std::span(latency_.buckets),
            static_cast<double>(micros) / 1e6);
    latency_.sum.fetch_add(static_cast<std::uint64_t>(micros), std::memory_order_relaxed);
}

void Metrics::countBatch(std::size_t submissions) {
    observe(std::span<const double, kBatchBounds.size()>(kBatchBounds), std::span(batches_.buckets),
            static_cast<double>(submissions));
    batches_.sum.fetch_add(submissions, std::memory_order_relaxed);
}

void Metrics::countRefusal(std::string_view reason) {
    for (std::size_t i = 0; i < kRefusals.size(); ++i) {
        if (kRefusals[i] == reason) {
            refusals_[i].fetch_add(1, std::memory_order_relaxed);
        }
    }
}

void Metrics::countVerification(std::chrono::steady_clock::duration took) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
    observe(std::span<const double, kVerifyBounds.size()>(kVerifyBounds), std::span(verifications_.buckets),
            static_cast<double>(micros) / 1e6);
    verifications_.sum.fetch_add(static_cast<std::uint64_t>(micros), std::memory_order_relaxed);
}

std::string Metrics::render() const {
    std::string out;
    out.append("# HELP tolvex_scores_requests_total Answers given, by HTTP status.\n");
    out.append("# TYPE tolvex_scores_requests_total counter\n");
    for (std::size_t i = 0; i <= kStatuses.size(); ++i) {
        const std::string code = i < kStatuses.size() ? std::to_string(kStatuses[i]) : "other";
        out.append("tolvex_scores_requests_total{code=\"").append(code).append("\"} ");
        out.append(std::to_string(answers_[i].load(std::memory_order_relaxed))).append("\n");
    }
    renderHistogram(out, "tolvex_scores_request_duration_seconds",
                    "Time from a request read to its answer sent, in seconds.",
                    std::span<const double, kLatencyBounds.size()>(kLatencyBounds),
                    std::span(latency_.buckets),
                    static_cast<double>(latency_.sum.load(std::memory_order_relaxed)) / 1e6);
    renderHistogram(out, "tolvex_scores_batch_size", "Submissions committed together in one transaction.",
                    std::span<const double, kBatchBounds.size()>(kBatchBounds), std::span(batches_.buckets),
                    static_cast<double>(batches_.sum.load(std::memory_order_relaxed)));
    renderCounter(out, "tolvex_scores_store_errors_total", "Batches the store failed to commit.",
                  storeErrors_.load(std::memory_order_relaxed));
    renderCounter(out, "tolvex_scores_rate_limited_total", "Requests refused by the per-client rate limit.",
                  rateLimited_.load(std::memory_order_relaxed));
    renderCounter(out, "tolvex_scores_connections_refused_total",
                  "Connections closed at once: their client held its share, or the service its limit.",
                  connectionsRefused_.load(std::memory_order_relaxed));
    renderCounter(out, "tolvex_tickets_issued_total", "Tickets given to games for a competition run.",
                  tickets_.load(std::memory_order_relaxed));
    renderCounter(out, "tolvex_proofs_verified_total", "Proofs replayed to the end their record states.",
                  proven_.load(std::memory_order_relaxed));
    out.append("# HELP tolvex_proofs_refused_total Proofs refused, by reason.\n");
    out.append("# TYPE tolvex_proofs_refused_total counter\n");
    for (std::size_t i = 0; i < kRefusals.size(); ++i) {
        out.append("tolvex_proofs_refused_total{reason=\"").append(kRefusals[i]).append("\"} ");
        out.append(std::to_string(refusals_[i].load(std::memory_order_relaxed))).append("\n");
    }
    renderHistogram(
        out, "tolvex_proof_verification_seconds", "Time to replay one proof's record, in seconds.",
        std::span<const double, kVerifyBounds.size()>(kVerifyBounds), std::span(verifications_.buckets),
        static_cast<double>(verifications_.sum.load(std::memory_order_relaxed)) / 1e6);
    return out;
}

} // namespace tolvex::scores
