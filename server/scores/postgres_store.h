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

// The players table in PostgreSQL, shared by any number of service instances. Every commit is
// synchronous; ties are ordered by a database sequence, so every instance agrees on who came first.
// A lost connection is made again by the next call; after a failed attempt the calls of the next
// `reconnectPause` fail at once instead of each waiting for the database.
class PostgresStore final : public ScoreStore {
public:
    explicit PostgresStore(
        std::string uri, std::chrono::steady_clock::duration reconnectPause = std::chrono::milliseconds(200));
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
    void seedPlayers(std::int64_t count) override;
    std::string describe() const override;

    // Copies players in (one transaction), in the order given, which becomes their tie order after
    // everyone already stored; a row only changes for a strictly higher score, so copying the same
    // players twice changes nothing. Device ids must not repeat within one call.
    void importPlayers(std::span<const StoredPlayer> players);

private:
    class Result;

    void connect();
    void ensureConnected();
    void createSchema();
    void prepareAll();
    Result exec(const char* sql);
    Result execPrepared(const char* name, std::span<const std::string_view> params);
    std::vector<std::optional<BoardEntry>> tryBatch(std::span<const Submission> batch);
    std::vector<BoardEntry> readBoard(pg_result* result);
    // Sends what the pipeline holds, reading answers meanwhile; then the next answer, with a deadline.
    void flushPipeline();
    pg_result* nextResult();
    [[noreturn]] void fail(std::string_view what, pg_result* result = nullptr);

    std::string uri_;
    std::chrono::steady_clock::duration reconnectPause_;
    std::chrono::steady_clock::time_point lastAttempt_{};
    pg_conn* conn_ = nullptr;
    std::string importSql_;
    // The board read right after the last batch's commit.
    std::optional<std::vector<BoardEntry>> lastBoard_;
};

} // namespace tolvex::scores
