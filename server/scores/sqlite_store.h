#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "scores/score_store.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tolvex::scores {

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
// The checkpoint thread inside has its own connection.
class SqliteStore final : public ScoreStore {
public:
    explicit SqliteStore(const std::filesystem::path& file, StoreOptions options = {});
    ~SqliteStore() override;
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    std::vector<std::optional<BoardEntry>> applyBatch(std::span<const Submission> batch) override;
    std::optional<std::vector<BoardEntry>> boardChangedElsewhere(std::size_t count) override;
    // Lets the log start over when it is due (see StoreOptions).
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
    bool beginGroup() override;
    void commitGroup() override;

    // Every player in tie order (who reached their score first comes first), `chunk` at a time.
    void forEachPlayer(std::size_t chunk, const std::function<void(std::span<const StoredPlayer>)>& visit);

private:
    class Checkpointer;
    static int onWalCommit(void* self, sqlite3* db, const char* name, int frames);

    void exec(const char* sql);
    // Marks the ticket used and keeps its proof, in the transaction under way; false when used.
    bool useTicketAndKeep(const Proof& proof);
    sqlite3_stmt* prepare(const char* sql);
    void step(sqlite3_stmt* statement);
    void rollbackQuietly();
    void finalizeAll();
    [[noreturn]] void fail(std::string_view what);

    std::int64_t readDataVersion();
    // After a write failed for space: a full checkpoint that cuts the log to nothing. Whether it did.
    bool recoverSpace();
    void logRestarted();

    std::filesystem::path file_;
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
    sqlite3_stmt* remove_ = nullptr;
    sqlite3_stmt* dataVersion_ = nullptr;
    sqlite3_stmt* all_ = nullptr;
    sqlite3_stmt* addTicket_ = nullptr;
    sqlite3_stmt* findTicket_ = nullptr;
    sqlite3_stmt* useTicket_ = nullptr;
    sqlite3_stmt* addProof_ = nullptr;
    sqlite3_stmt* proofOf_ = nullptr;
    sqlite3_stmt* consumeProof_ = nullptr;
    sqlite3_stmt* provenRecord_ = nullptr;
    std::int64_t seenVersion_ = 0;
    std::int64_t nextSeq_ = 1;

    // Log bookkeeping, in pages ("frames"), all on the writer thread.
    int stepFrames_ = 0;
    int restartFrames_ = 0;
    int logFrames_ = 0;
    int framesAtLastRequest_ = 0;
    int logGeneration_ = 0;
    // Log size when the writer asked for the checkpoint it waits on before a forced restart; 0: none.
    int restartMark_ = 0;
    std::chrono::steady_clock::time_point lastRestart_ = std::chrono::steady_clock::now();
    // A write failed for space (or I/O): the log is to be cut before anything else is written.
    bool spaceShort_ = false;
    // Inside beginGroup's transaction: a redeem is a savepoint in it.
    bool inGroup_ = false;
};

} // namespace tolvex::scores
