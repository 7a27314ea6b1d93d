#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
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
    // SQLite page cache; a million players take about 100 MiB, so submitting never waits on reads.
    std::int64_t cacheKiB = 256 * 1024;
    // For new files only. Every stored score rewrites one leaf page in the log: 2 KiB pages keep the
    // log small while the tree stays shallow.
    int pageSize = 2048;
    // Copy the log back into the database on a thread of its own, so commits never wait for it.
    bool backgroundCheckpoints = true;
    // Log growth that starts a background checkpoint. Large, because the rows hit are random: a big
    // checkpoint rewrites most of the file once, in page order, instead of the same pages many times.
    std::int64_t checkpointStepBytes = 64 << 20;
    // Past this the writer makes the log start over even while busy; the pause is one short
    // checkpoint. Below it, that only happens when the writer is idle and little is left to copy.
    std::int64_t restartLogBytes = std::int64_t{1} << 30;
};

// The players table in SQLite (WAL, synchronous=FULL): one row per device with its best score.
// Not thread-safe: one writer thread owns it (the checkpoint thread inside has its own connection).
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

    // Between batches: lets the log start over when it is due (see StoreOptions). `idle` says no
    // submission is waiting, so a short pause costs nobody anything.
    void maintainLog(bool idle);

    // The best `count` rows in rank order.
    std::vector<BoardEntry> loadTop(std::size_t count);

    std::optional<StoredPlayer> findPlayer(std::string_view deviceId);
    std::int64_t playerCount();

    // Adds synthetic players "seed-0" .. "seed-(count-1)" for benchmarks, a few commits in all.
    void seedPlayers(std::int64_t count);

private:
    class Checkpointer;
    static int onWalCommit(void* self, sqlite3* db, const char* name, int frames);

    void exec(const char* sql);
    sqlite3_stmt* prepare(const char* sql);
    void step(sqlite3_stmt* statement);
    void rollbackQuietly();
    void finalizeAll();
    [[noreturn]] void fail(std::string_view what);

    sqlite3* db_ = nullptr;
    std::unique_ptr<Checkpointer> checkpointer_;
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
    sqlite3_stmt* rollback_ = nullptr;
    sqlite3_stmt* upsert_ = nullptr;
    sqlite3_stmt* saveSeq_ = nullptr;
    sqlite3_stmt* top_ = nullptr;
    sqlite3_stmt* find_ = nullptr;
    sqlite3_stmt* count_ = nullptr;
    std::int64_t nextSeq_ = 1;

    // Log bookkeeping, in pages ("frames"), all on the writer thread.
    int stepFrames_ = 0;
    int restartFrames_ = 0;
    int logFrames_ = 0;
    int framesAtLastRequest_ = 0;
    int logGeneration_ = 0;
    // Log size when the writer asked for the checkpoint it waits on before a forced restart; 0: none.
    int restartMark_ = 0;
};

} // namespace tolvex::scores
