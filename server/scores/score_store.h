#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "scores/leaderboard.h"
#include "scores/submission.h"

struct sqlite3;
struct sqlite3_stmt;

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

struct StoreOptions {
    // SQLite page cache; a million players fit in about 150 MiB, so answering never waits on reads.
    std::int64_t cacheKiB = 256 * 1024;
};

// The players table in SQLite (WAL, synchronous=FULL): one row per device with its best score.
// Not thread-safe: one writer thread owns it.
class ScoreStore {
public:
    explicit ScoreStore(const std::filesystem::path& file, StoreOptions options = {});
    ~ScoreStore();
    ScoreStore(const ScoreStore&) = delete;
    ScoreStore& operator=(const ScoreStore&) = delete;

    // Applies the submissions in order in one transaction and commits it durably. For each one:
    // its board entry when it became its device's best (new device, or strictly higher score),
    // else nothing. On failure nothing of the batch is kept and StoreError is thrown.
    std::vector<std::optional<BoardEntry>> applyBatch(std::span<const Submission> batch);

    // The best `count` rows in rank order.
    std::vector<BoardEntry> loadTop(std::size_t count);

    std::optional<StoredPlayer> findPlayer(std::string_view deviceId);
    std::int64_t playerCount();

    // Adds synthetic players "seed-0" .. "seed-(count-1)" for benchmarks, a few commits in all.
    void seedPlayers(std::int64_t count);

private:
    void exec(const char* sql);
    sqlite3_stmt* prepare(const char* sql);
    void step(sqlite3_stmt* statement);
    void rollbackQuietly();
    [[noreturn]] void fail(std::string_view what);

    sqlite3* db_ = nullptr;
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
    sqlite3_stmt* rollback_ = nullptr;
    sqlite3_stmt* upsert_ = nullptr;
    sqlite3_stmt* saveSeq_ = nullptr;
    sqlite3_stmt* top_ = nullptr;
    sqlite3_stmt* find_ = nullptr;
    sqlite3_stmt* count_ = nullptr;
    std::int64_t nextSeq_ = 1;
};

} // namespace tolvex::scores
