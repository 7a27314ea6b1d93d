/*
 * Turns a finished run into a stored score in three steps: a ticket with a random seed is handed
 * out, the record sent back is checked against that ticket, and the run is replayed before the
 * ticket is redeemed. Store access is queued on the writer, while replays run in a bounded pool,
 * so one proof passes from a writer task to a pool job and back to a second writer task. Answers
 * from the ticket and proof tasks on the writer wait for their group's commit; those given from
 * the pool go out directly. A separate path serves the stored record behind a board rank.
 */
#include "scores/proof_desk.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <stdexcept>

#include "scores/json_reply.h"
#include "verify/verify.h"

namespace tolvex::scores {

namespace {

// Compared exactly with the scene line of a record; a run from another scene is refused before any
// replay.
constexpr std::string_view kCompetitionScene = "worldcompetition";
// The game's steps a second, and how much faster than its own clock a real run may seem to have
// been played (whole seconds on the ticket's clock, another instance's clock, a phone's clock).
constexpr int kFramesPerSecond = 30;
constexpr double kClockSlackShare = 0.05;

// Fills the whole buffer or throws. getrandom may deliver fewer bytes than asked or be interrupted
// by a signal, so the loop advances by what came and retries on EINTR; any other error ends it.
void fillRandom(void* into, std::size_t bytes) {
    auto* at = static_cast<unsigned char*>(into);
    while (bytes > 0) {
        const ssize_t got = ::getrandom(at, bytes, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error("no entropy from the kernel");
        }
        at += got;
        bytes -= static_cast<std::size_t>(got);
    }
}

Reply json(unsigned status, std::string body) {
    Reply reply{status, std::move(body)};
    return reply;
}

// Shared 503 for an absent store, a StoreError, a group that failed to commit, and a ticket that
// could not get its random bytes.
Reply storeDown() {
    return json(503, renderProblem("store not answering"));
}

std::int64_t systemUnixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

// The seed goes out as a string because many JSON readers keep numbers as doubles, which are exact
// only up to 2^53, and a changed seed would later be refused as other-seed. The expiry is small
// enough to stay a number.
std::string renderTicket(std::string_view id, std::uint64_t seed, std::int64_t expires) {
    std::string out = R"({"ticket":)";
    appendJsonString(out, id);
    out.append(R"(,"seed":")").append(std::to_string(seed)).append(R"(","expires":)");
    out.append(std::to_string(expires)).append("}");
    return out;
}

std::string renderProven(std::int64_t score) {
    return R"({"proven":true,"score":)" + std::to_string(score) + "}";
}

std::string renderRefusal(std::string_view reason) {
    std::string out = R"({"refused":)";
    appendJsonString(out, reason);
    out.append("}");
    return out;
}

// Each random byte becomes two hex digits, high half first (0xAF gives "af"), hence half of
// kTicketIdLength in bytes.
std::string randomTicketId() {
    std::array<unsigned char, kTicketIdLength / 2> bytes{};
    fillRandom(bytes.data(), bytes.size());
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    for (const unsigned char b : bytes) {
        id.push_back(kHex[b >> 4]);
        id.push_back(kHex[b & 0xF]);
    }
    return id;
}

std::uint64_t randomSeed() {
    std::uint64_t seed = 0;
    fillRandom(&seed, sizeof seed);
    return seed;
}

// The writer is kept by reference and must outlive the desk. An empty unixNow is replaced here, so
// the later code can call it unchecked.
ProofDesk::ProofDesk(BatchWriter& writer, std::shared_ptr<Metrics> metrics, ProofSettings settings)
    : writer_(writer), metrics_(std::move(metrics)), settings_(std::move(settings)),
      pool_(settings_.verifiers, settings_.waiting) {
    if (!settings_.unixNow) {
        settings_.unixNow = systemUnixNow;
    }
}

// Pool jobs hold `this`, so the pool is stopped before any member is destroyed. Tasks queued on
// the writer hold it too and must not run once the desk is gone.
ProofDesk::~ProofDesk() {
    stop();
}

void ProofDesk::stop() {
    pool_.stop();
}

// Counts, logs and answers one refusal. It is called from writer tasks and from pool jobs, so what
// it touches is shared between them. The caller chooses `done`: one wrapped by afterCommit delays
// the answer, a plain one sends it now.
void ProofDesk::refuse(const Answer& done, std::string_view reason, const ProofAsk& ask,
                       std::string_view detail) {
    if (metrics_) {
        metrics_->countRefusal(reason);
    }
    // The ticket text comes from the request and may be of any length, so the log keeps at most 64
    // characters of it.
    std::string line = "proof refused (" + std::string(reason) + "): ticket " + ask.ticket.substr(0, 64) +
                       ", device " + ask.deviceId;
    if (!detail.empty()) {
        line.append(": ").append(detail);
    }
    refusals_.say(line);
    // "busy" is a passing state and gets a 503, so the same proof can be sent again; the other
    // reasons are verdicts on the proof and get a 422.
    done(reason == "busy" ? json(503, renderRefusal(reason)) : json(422, renderRefusal(reason)));
}

// Wraps an answer so that it is held until the writer's current group ends. If the commit fails,
// the prepared reply is dropped for a 503, even where the task itself succeeded. The wrapper has
// to be called from within a writer task.
Answer ProofDesk::afterCommit(Answer done) {
    // On the writer's thread: what a task read or wrote is only promised once its group commits.
    return [this, done = std::move(done)](Reply reply) {
        writer_.afterCommit([done, reply = std::move(reply)](bool committed) mutable {
            done(committed ? std::move(reply) : storeDown());
        });
    };
}

// Id and seed are drawn before anything is queued, so a failure there is answered at once without
// the writer. The ticket reaches the client only after the row holding it is committed.
void ProofDesk::issueTicket(TicketAsk ask, Answer answer) {
    Ticket ticket;
    try {
        ticket.id = randomTicketId();
        ticket.seed = randomSeed();
    } catch (const std::runtime_error&) {
        answer(storeDown());
        return;
    }
    ticket.deviceId = std::move(ask.deviceId);
    ticket.version = std::move(ask.version);
    // Expiry is exclusive: issued at 1000 with a life of 600, a ticket works up to 1599 and is
    // refused from 1600 on.
    ticket.expiresAt = settings_.unixNow() + settings_.ticketLife.count();
    writer_.withStore([this, ticket = std::move(ticket), answer = std::move(answer)](ScoreStore* store,
                                                                                     const Leaderboard*) {
        const Answer done = afterCommit(answer);
        if (store == nullptr) {
            done(storeDown());
            return;
        }
        try {
            store->addTicket(ticket);
        } catch (const StoreError&) {
            done(storeDown());
            return;
        }
        if (metrics_) {
            metrics_->countTicket();
        }
        done(json(200, renderTicket(ticket.id, ticket.seed, ticket.expiresAt)));
    });
}

// Runs the cheap checks in a writer task, so that only a record fitting its ticket costs a replay.
// The order matters: a repeated proof is recognised before the expiry and used checks, which would
// otherwise refuse a client that merely lost its answer.
void ProofDesk::checkProof(ProofAsk ask, std::string record, Answer answer) {
    writer_.withStore([this, ask = std::move(ask), record = std::move(record),
                       answer = std::move(answer)](ScoreStore* store, const Leaderboard*) mutable {
        const Answer done = afterCommit(answer);
        if (store == nullptr) {
            done(storeDown());
            return;
        }
        std::optional<Ticket> ticket;
        std::optional<Proof> earlier;
        try {
            ticket = store->findTicket(ask.ticket);
            // Only a used ticket can have an earlier proof, so the second query is skipped for a
            // fresh one.
            if (ticket && ticket->used) {
                earlier = store->proofOfTicket(ask.ticket);
            }
        } catch (const StoreError&) {
            done(storeDown());
            return;
        }
        if (!ticket) {
            refuse(done, "unknown-ticket", ask);
            return;
        }
        // The very same proof again (its answer was lost): the same answer, not a second replay.
        if (earlier && earlier->record == record && earlier->deviceId == ask.deviceId &&
            ticket->version == ask.version) {
            done(json(200, renderProven(earlier->score)));
            return;
        }
        if (ticket->expiresAt <= settings_.unixNow()) {
            refuse(done, "expired-ticket", ask);
            return;
        }
        if (ticket->used) {
            refuse(done, "used-ticket", ask);
            return;
        }
        if (ticket->deviceId != ask.deviceId) {
            refuse(done, "other-device", ask);
            return;
        }
        if (ticket->version != ask.version) {
            refuse(done, "other-version", ask, "ticket for " + ticket->version);
            return;
        }
        const auto head = readRecordHead(record);
        if (!head) {
            refuse(done, "damaged", ask, "no scene and seed lines");
            return;
        }
        if (head->scene != kCompetitionScene) {
            refuse(done, "not-competition", ask);
            return;
        }
        // The seed ties the record to this ticket; a run played on another seed does not count,
        // however good it is.
        if (head->seed != ticket->seed) {
            refuse(done, "other-seed", ask);
            return;
        }
        // A run cannot have been played faster than its own clock: a proof that arrives sooner after
        // its ticket than the run lasted was made some other way (its course searched offline).
        if (const auto frames = readRecordFrames(record)) {
            // The ticket stores no issue time, so it is worked out backwards from the expiry. This
            // holds only while ticketLife equals the value the ticket was issued with, on each
            // instance sharing the store.
            const std::int64_t issuedAt = ticket->expiresAt - settings_.ticketLife.count();
            const double played = static_cast<double>(*frames) / kFramesPerSecond;
            const auto since = static_cast<double>(settings_.unixNow() - issuedAt);
            // Both slacks favour the player. 1800 frames are 60 s, of which 57 must have passed:
            // with a slack of 2 s, a proof arriving after 54 s is refused (56 < 57) and one after
            // 56 s goes on.
            if (since + settings_.clockSlackSeconds < played * (1 - kClockSlackShare)) {
                refuse(done, "too-soon", ask,
                       std::to_string(*frames) + " frames " + std::to_string(static_cast<long long>(since)) +
                           " s after the ticket");
                return;
            }
        }
        // Passes the plain `answer`, not `done`: the reply comes after this group has ended, and
        // redeem wraps it again for its own group.
        verifyAndRedeem(std::move(ask), std::move(record), std::move(answer));
    });
}

// Replays outside the writer's thread, so a long run does not hold up the store's other work.
// Refusals found here have written nothing and need no commit.
void ProofDesk::verifyAndRedeem(ProofAsk ask, std::string record, Answer done) {
    // The job holds everything it needs; when the pool is full nothing of it was kept anywhere.
    auto job = std::make_shared<std::tuple<ProofAsk, std::string, Answer>>(std::move(ask), std::move(record),
                                                                           std::move(done));
    // The closure holds only a shared pointer, so if the pool turns it away, the request and its
    // answer are still here for the busy reply.
    const bool taken = pool_.tryRun([this, job] {
        auto& [jobAsk, jobRecord, jobDone] = *job;
        const auto start = std::chrono::steady_clock::now();
        const replay::Verdict verdict = replay::verify(jobRecord);
        if (metrics_) {
            metrics_->countVerification(std::chrono::steady_clock::now() - start);
        }
        if (verdict.kind == replay::Verdict::Kind::Damaged) {
            refuse(jobDone, "damaged", jobAsk, verdict.reason);
            return;
        }
        if (verdict.kind != replay::Verdict::Kind::Matched) {
            refuse(jobDone, "mismatch", jobAsk, verdict.reason);
            return;
        }
        // The parsed record is read only once the verdict is Matched; the two earlier returns
        // guard this dereference.
        const replay::RunRecord& parsed = *verdict.record;
        if (parsed.end.frame - parsed.start.frame > kMaxProofFrames) {
            refuse(jobDone, "damaged", jobAsk, "longer than twenty minutes");
            return;
        }
        if (metrics_) {
            metrics_->countProven();
        }
        // The score is the award in the record that has just matched its replay, not a figure
        // taken from the request.
        redeem(std::move(jobAsk), std::move(jobRecord), parsed.end.award, std::move(jobDone));
    });
    // Once the job is taken, its contents belong to the pool, which may already be moving them
    // out; they may be touched here only when it was not.
    if (!taken) {
        auto& [jobAsk, jobRecord, jobDone] = *job;
        refuse(jobDone, "busy", jobAsk);
    }
}

// Second writer task of a proof. The ticket was unused when checkProof looked, but other tasks may
// have run during the replay, so the result of redeemTicket decides, not the earlier look.
void ProofDesk::redeem(ProofAsk ask, std::string record, std::int64_t score, Answer answer) {
    writer_.withStore([this, ask = std::move(ask), record = std::move(record), score,
                       answer = std::move(answer)](ScoreStore* store, const Leaderboard*) {
        const Answer done = afterCommit(answer);
        if (store == nullptr) {
            done(storeDown());
            return;
        }
        try {
            if (store->redeemTicket(Proof{ask.ticket, ask.deviceId, score, record})) {
                done(json(200, renderProven(score)));
                return;
            }
            // Redeemed meanwhile: by this very proof (sent twice at once, or to two instances), or
            // by another one.
            const auto earlier = store->proofOfTicket(ask.ticket);
            if (earlier && earlier->record == record && earlier->deviceId == ask.deviceId) {
                done(json(200, renderProven(earlier->score)));
                return;
            }
        } catch (const StoreError&) {
            done(storeDown());
            return;
        }
        refuse(done, "used-ticket", ask);
    });
}

// Serves the proven record of the player at `rank`, counted from 1. Rank 0, a rank past the last
// row and a row without a proven record all end in the same 404. It writes nothing and answers
// without waiting for a commit.
void ProofDesk::bestRun(std::size_t rank, bool gzip, Answer done) {
    writer_.withStore([rank, gzip, done = std::move(done)](ScoreStore* store, const Leaderboard* board) {
        if (store == nullptr) {
            done(storeDown());
            return;
        }
        std::optional<std::string> record;
        try {
            // Behind a balancer the row may have come from another instance's answer.
            const auto shared = store->sharedTop(board->capacity());
            const auto& rows = shared ? *shared : board->rows();
            if (rank >= 1 && rank <= rows.size()) {
                // Looked up by device and score together, so the run returned is the one behind
                // the score shown in that row.
                record = store->provenRecord(rows[rank - 1].deviceId, rows[rank - 1].score);
            }
        } catch (const StoreError&) {
            done(storeDown());
            return;
        }
        if (!record) {
            done(json(404, renderRefusal("no-run")));
            return;
        }
        Reply reply{200, gzip ? gzipBytes(*record) : std::move(*record)};
        reply.contentType = "text/plain";
        // Set only when the body was really compressed; the content type describes the text after
        // unpacking.
        if (gzip) {
            reply.contentEncoding = "gzip";
        }
        done(std::move(reply));
    });
}

} // namespace tolvex::scores
