#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scores/score_store.h"

struct pg_conn;
struct pg_result;

namespace tolvex::scores {

// How long the service waits on PostgreSQL before it counts it as gone: a stopped or hung database
// costs a health check or a batch at most this, never the instance.
struct PostgresTimeouts {
    // Connecting, including setting the session up.
    std::chrono::steady_clock::duration connect = std::chrono::seconds(3);
    // One statement or one batch's round trip (the server is told the same as statement_timeout).
    std::chrono::steady_clock::duration answer = std::chrono::seconds(3);
    // After a failed connection attempt, the calls within this fail at once.
    std::chrono::steady_clock::duration reconnectPause = std::chrono::milliseconds(200);
};

// The players table in PostgreSQL, shared by any number of service instances. Every commit is
// synchronous; ties are ordered by a database sequence, so every instance agrees on who came first.
// A lost connection is made again by the next call; one found dead when a call starts, or that dies
// in a call it had served before, is replaced and the call tried once more. After a failed attempt
// the calls of the next `reconnectPause` fail at once instead of each waiting for the database.
// Every wait on the database ends at a deadline (PostgresTimeouts).
class PostgresStore final : public ScoreStore {
public:
    explicit PostgresStore(std::string uri, PostgresTimeouts timeouts = {});
    ~PostgresStore() override;
    PostgresStore(const PostgresStore&) = delete;
    PostgresStore& operator=(const PostgresStore&) = delete;

    std::vector<std::optional<BoardEntry>> applyBatch(std::span<const Submission> batch) override;
    std::optional<std::vector<BoardEntry>> boardChangedElsewhere(std::size_t count) override;
    bool maintain(bool idle) override;
    std::vector<BoardEntry> loadTop(std::size_t count) override;
    std::optional<StoredPlayer> findPlayer(std::string_view deviceId) override;
    std::int64_t playerCount() override;
    bool removePlayer(std::string_view deviceId) override;
    bool ping() override;
    bool probeWrite() override;
    void seedPlayers(std::int64_t count) override;
    std::string describe() const override;
    void addTicket(const Ticket& ticket) override;
    std::optional<Ticket> findTicket(std::string_view id) override;
    bool redeemTicket(const Proof& proof) override;
    std::optional<Proof> proofOfTicket(std::string_view ticket) override;
    std::optional<std::string> provenRecord(std::string_view deviceId, std::int64_t score) override;
    std::optional<std::vector<BoardEntry>> sharedTop(std::size_t count) override { return loadTop(count); }

    // Copies players in (one transaction), in the order given, which becomes their tie order after
    // everyone already stored; a row only changes for a strictly higher score, so copying the same
    // players twice changes nothing. Device ids must not repeat within one call.
    void importPlayers(std::span<const StoredPlayer> players);

private:
    class Result;

    using Clock = std::chrono::steady_clock;

    void connect();
    void dropConnection();
    void ensureConnected();
    // Runs `work` on a connection that is up (see the class comment for the one retry).
    template <typename Work> auto onLiveConnection(Work work);
    void createSchema(Clock::time_point until);
    void prepareAll(Clock::time_point until);
    // Sends and waits for every result of the query; the last one, or a StoreError for the first
    // that failed.
    Result exec(const char* sql, std::optional<Clock::time_point> until = std::nullopt);
    Result execPrepared(const char* name, std::span<const std::string_view> params);
    // The same with parameters of any kind (numbers too).
    Result sendPrepared(const char* name, int count, const char* const* values, const int* lengths,
                        const int* formats);
    Result finish(const char* what, Clock::time_point until);
    std::vector<std::optional<BoardEntry>> tryBatch(std::span<const Submission> batch);
    std::vector<BoardEntry> readBoard(pg_result* result);
    // Sends what the pipeline holds, reading answers meanwhile; then the next answer, each by `until`.
    void flushPipeline(Clock::time_point until);
    pg_result* nextResult(Clock::time_point until);
    // Whether the socket became ready for `events` before `until`.
    bool waitSocket(short events, Clock::time_point until);
    [[noreturn]] void fail(std::string_view what, pg_result* result = nullptr);

    std::string uri_;
    PostgresTimeouts timeouts_;
    Clock::time_point lastAttempt_{};
    Clock::time_point connectedAt_{};
    pg_conn* conn_ = nullptr;
    std::string importSql_;
    // The board read right after the last batch's commit.
    std::optional<std::vector<BoardEntry>> lastBoard_;
};

} // namespace tolvex::scores
