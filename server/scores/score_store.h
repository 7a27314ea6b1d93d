#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "scores/leaderboard.h"
#include "scores/submission.h"

namespace tolvex::scores {

class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A device's stored best, as the table holds it.
struct StoredPlayer {
    Submission best;
    std::int64_t seq = 0;
    std::int64_t reachedAtMs = 0;
};

// A run's ticket: the seed its course is played on, for one device and game version, until it
// expires (unix seconds) or a proof redeems it.
struct Ticket {
    std::string id;
    std::uint64_t seed = 0;
    std::string deviceId;
    std::string version;
    std::int64_t expiresAt = 0;
    bool used = false;
};

// A verified run: the ticket it redeemed, whose it is, its award and its record as it was sent.
struct Proof {
    std::string ticket;
    std::string deviceId;
    std::int64_t score = 0;
    std::string record;
};

// Where the players' bests live: one row per device. Not thread-safe: one writer thread owns it.
// Every failure is a StoreError, after which nothing of the failed call is kept.
class ScoreStore {
public:
    virtual ~ScoreStore() = default;

    // Applies the submissions in order in one transaction and commits it durably. For each one:
    // its board entry when it became its device's best (new device, or strictly higher score),
    // else nothing.
    virtual std::vector<std::optional<BoardEntry>> applyBatch(std::span<const Submission> batch) = 0;

    // The best `count` rows when someone else may have changed them since this store last looked
    // (other service instances, an operator's --remove), read right after the last batch's commit.
    // Nothing when only this store wrote, so the caller's own board is still exact.
    virtual std::optional<std::vector<BoardEntry>> boardChangedElsewhere(std::size_t count) = 0;

    // Between batches: upkeep that must not delay an answer. `idle` says no submission came for a
    // while, so a pause now keeps nobody waiting. Returns whether it wants to be called again at the
    // next quiet moment.
    virtual bool maintain(bool idle) = 0;

    // The best `count` rows in rank order.
    virtual std::vector<BoardEntry> loadTop(std::size_t count) = 0;

    virtual std::optional<StoredPlayer> findPlayer(std::string_view deviceId) = 0;
    virtual std::int64_t playerCount() = 0;

    // Takes a device off the board (a cheater). Whether it had a row.
    virtual bool removePlayer(std::string_view deviceId) = 0;

    // Whether the store answers now (for health checks); never throws.
    virtual bool ping() = 0;

    // Whether a write commits now (a small row of its own, synchronously): asked by health checks
    // after a batch failed, so an instance that cannot store says so until it can again. Never throws.
    virtual bool probeWrite() = 0;

    // Adds synthetic players "seed-0" .. "seed-(count-1)" for benchmarks, a few commits in all.
    virtual void seedPlayers(std::int64_t count) = 0;

    // Where it keeps its rows, for messages (never a password).
    virtual std::string describe() const = 0;

    // Stores a new ticket, committed before it returns (another instance may be asked for it next).
    virtual void addTicket(const Ticket& ticket) = 0;
    virtual std::optional<Ticket> findTicket(std::string_view id) = 0;
    // In one transaction: marks the proof's ticket used and keeps the proof, unconsumed. False, and
    // nothing changed, when the ticket was used already (by another proof, maybe at another instance).
    virtual bool redeemTicket(const Proof& proof) = 0;
    // The proof that redeemed a ticket.
    virtual std::optional<Proof> proofOfTicket(std::string_view ticket) = 0;
    // The record of the device's latest proof of exactly this score.
    virtual std::optional<std::string> provenRecord(std::string_view deviceId, std::int64_t score) = 0;

    // Whether the calls until commitGroup run in one transaction (committed there, not each on its
    // own); false: each call commits by itself as usual. commitGroup throws StoreError, and then
    // nothing of the group is kept.
    virtual bool beginGroup() { return false; }
    virtual void commitGroup() {}

    // The best `count` rows as every instance sees them now when other instances may write (so a
    // row of the board they answered can be found here); nothing when this instance's board is exact.
    virtual std::optional<std::vector<BoardEntry>> sharedTop(std::size_t) { return std::nullopt; }

    // From now on a submission is applied only when it consumes an unconsumed proof of its device
    // and exact score (in the batch's own transaction); otherwise it changes nothing.
    void requireProofs(bool required) { proofsRequired_ = required; }

protected:
    bool proofsRequired_ = false;
};

// What a strictly higher score replaces: the SET list of both stores' upserts (the same SQL in each).
inline constexpr const char* kReplacedColumns =
    "score = excluded.score, seq = excluded.seq, player_name = excluded.player_name, country = "
    "excluded.country, "
    "os = excluded.os, application = excluded.application, reached_at_ms = excluded.reached_at_ms";

// Wall-clock milliseconds, for when a best was reached (shown to operators, never used to rank).
std::int64_t nowMs();

// The synthetic players of seedPlayers, the same every time.
std::vector<Submission> seedBatch(std::int64_t first, std::int64_t count);

// A postgresql:// or postgres:// URI rather than a file path.
bool isPostgresUri(std::string_view db);

} // namespace tolvex::scores
