#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "scores/batch_writer.h"
#include "scores/log_throttle.h"
#include "scores/metrics.h"
#include "scores/proof_request.h"
#include "scores/request_router.h"
#include "scores/verifier_pool.h"

namespace tolvex::scores {

struct ProofSettings {
    // Threads replaying proofs, and proofs that may wait for one; past both a proof is answered busy.
    std::size_t verifiers = 1;
    std::size_t waiting = 16;
    // How long a ticket may be redeemed: longer than any run and the wait for a slow network.
    std::chrono::seconds ticketLife = std::chrono::hours(4);
    // How much sooner after its ticket than its run lasted a proof may still come, in seconds.
    double clockSlackSeconds = 10;
    // Unix seconds now (tests move it).
    std::function<std::int64_t()> unixNow;
};

using Answer = std::function<void(Reply)>;

// Tickets, proofs and the proven runs behind the board. The store is only touched on the writer's
// thread, the replays only on the verifiers': an answer is handed to `done` on one of those.
class ProofDesk {
public:
    ProofDesk(BatchWriter& writer, std::shared_ptr<Metrics> metrics, ProofSettings settings = {});
    ~ProofDesk();
    ProofDesk(const ProofDesk&) = delete;
    ProofDesk& operator=(const ProofDesk&) = delete;

    // POST /tickets: a fresh ticket for the device and version, stored before it is answered.
    void issueTicket(TicketAsk ask, Answer answer);
    // POST /runs: the record checked against its ticket, then replayed; redeemed when it ends as it
    // says. `record` is the body as sent, inflated.
    void checkProof(ProofAsk ask, std::string record, Answer answer);
    // GET /runs/best?rank=N: the proven record behind the board's row N (1-based).
    void bestRun(std::size_t rank, bool gzip, Answer done);

    // Lets the replays under way finish (their answers go out), then stops the verifiers.
    void stop();

private:
    // `done`, held back until the writer's tasks of this round are committed (503 if they are not).
    Answer afterCommit(Answer done);
    void refuse(const Answer& done, std::string_view reason, const ProofAsk& ask,
                std::string_view detail = {});
    void verifyAndRedeem(ProofAsk ask, std::string record, Answer done);
    void redeem(ProofAsk ask, std::string record, std::int64_t score, Answer answer);

    BatchWriter& writer_;
    std::shared_ptr<Metrics> metrics_;
    ProofSettings settings_;
    LogThrottle refusals_{std::chrono::seconds(1)};
    VerifierPool pool_;
};

// The answers' bodies, byte for byte as the protocol has them.
std::string renderTicket(std::string_view id, std::uint64_t seed, std::int64_t expires);
std::string renderProven(std::int64_t score);
std::string renderRefusal(std::string_view reason);

// A fresh random ticket id (32 lowercase hex) and seed, from the kernel's entropy.
std::string randomTicketId();
std::uint64_t randomSeed();

} // namespace tolvex::scores
