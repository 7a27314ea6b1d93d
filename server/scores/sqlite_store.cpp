#include "scores/sqlite_store.h"

#include <sqlite3.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace tolvex::scores {

namespace {

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS players(
    device_id     TEXT PRIMARY KEY NOT NULL,
    score         INTEGER NOT NULL,
    seq           INTEGER NOT NULL,
    player_name   TEXT NOT NULL,
    country       TEXT NOT NULL,
    os            TEXT NOT NULL,
    application   TEXT NOT NULL,
    reached_at_ms INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS meta(
    key   TEXT PRIMARY KEY NOT NULL,
    value INTEGER NOT NULL
) WITHOUT ROWID;
INSERT OR IGNORE INTO meta(key, value) VALUES('next_seq', 1);
-- Tickets and proofs came later: an older file gains them, empty, and its players stay as they are.
CREATE TABLE IF NOT EXISTS tickets(
    id         TEXT PRIMARY KEY NOT NULL,
    seed       INTEGER NOT NULL,
    device_id  TEXT NOT NULL,
    version    TEXT NOT NULL,
    expires_at INTEGER NOT NULL,
    used       INTEGER NOT NULL DEFAULT 0
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS proofs(
    ticket         TEXT PRIMARY KEY NOT NULL,
    device_id      TEXT NOT NULL,
    score          INTEGER NOT NULL,
    record         BLOB NOT NULL,
    verified_at_ms INTEGER NOT NULL,
    consumed       INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS proofs_by_device ON proofs(device_id, score, consumed);
)sql";

// Only a strictly higher score replaces a row, so the menu's "score 1 as John" never renames anyone.
const std::string kUpsert =
    std::string(
        "INSERT INTO players(device_id, score, seq, player_name, country, os, application, reached_at_ms) "
        "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT(device_id) DO UPDATE SET ") +
    kReplacedColumns + " WHERE excluded.score > players.score";

// When idle, the writer restarts the log only if the background checkpoint left this little to copy.
constexpr int kIdleTailFrames = 1024;
// Under a load that never pauses, the log is made to start over at least this often once it holds a
// checkpoint step, so it stays near that size instead of growing until the hard limit.
constexpr auto kBusyRestartEvery = std::chrono::seconds(5);

// A write refused for space, or an I/O error that may be one (a full disk fails a sync too).
bool outOfSpace(int extendedCode) {
    const int primary = extendedCode & 0xff;
    return primary == SQLITE_FULL || primary == SQLITE_IOERR;
}

void bindText(sqlite3_stmt* statement, int index, std::string_view text) {
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

std::string columnText(sqlite3_stmt* statement, int column) {
    const auto* text = sqlite3_column_text(statement, column);
    const int bytes = sqlite3_column_bytes(statement, column);
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(bytes))
                : std::string();
}

// A row as find_ and all_ select it: application, score, player_name, country, os, seq, reached_at_ms.
StoredPlayer readPlayer(sqlite3_stmt* statement, std::string deviceId) {
    StoredPlayer player;
    player.best.application = columnText(statement, 0);
    player.best.score = sqlite3_column_int64(statement, 1);
    player.best.playerName = columnText(statement, 2);
    player.best.country = columnText(statement, 3);
    player.best.os = columnText(statement, 4);
    player.best.deviceId = std::move(deviceId);
    player.seq = sqlite3_column_int64(statement, 5);
    player.reachedAtMs = sqlite3_column_int64(statement, 6);
    return player;
}

int framesFor(std::int64_t bytes, int pageSize) {
    return static_cast<int>(std::clamp<std::int64_t>(bytes / std::max(pageSize, 512), 1, 1 << 30));
}

// Resets the statement on scope exit so it never holds a read lock or dangling bindings.
class ResetOnExit {
public:
    explicit ResetOnExit(sqlite3_stmt* statement) : statement_(statement) {}
    ~ResetOnExit() {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    ResetOnExit(const ResetOnExit&) = delete;
    ResetOnExit& operator=(const ResetOnExit&) = delete;

private:
    sqlite3_stmt* statement_;
};

} // namespace

// Runs PASSIVE checkpoints on its own connection when asked. PASSIVE never blocks the writer; the
// log can only start over once a checkpoint has copied all of it, which the writer finishes itself
// (see maintain) because only it can be sure no commit slips in meanwhile.
class SqliteStore::Checkpointer {
public:
    explicit Checkpointer(const std::filesystem::path& file) {
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK) {
            const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw StoreError("cannot open " + file.string() + " for checkpoints: " + message);
        }
        sqlite3_busy_timeout(db_, 5000);
        // A checkpoint syncs the log before copying and the database after: nothing weakened here.
        sqlite3_exec(db_, "PRAGMA synchronous=FULL; PRAGMA cache_size=-2048", nullptr, nullptr, nullptr);
        thread_ = std::thread([this] { run(); });
    }

    ~Checkpointer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
        sqlite3_close(db_);
    }

    Checkpointer(const Checkpointer&) = delete;
    Checkpointer& operator=(const Checkpointer&) = delete;

    // `generation` counts the log's restarts, so a late answer about an older log is never mistaken
    // for one about the current log.
    void request(int generation) {
        {
            std::lock_guard lock(mutex_);
            wanted_ = true;
            requestedGeneration_ = generation;
        }
        wake_.notify_one();
    }

    // How far the last finished checkpoint of this log generation got, in log pages.
    int backfilled(int generation) {
        std::lock_guard lock(mutex_);
        return doneGeneration_ == generation ? backfilled_ : 0;
    }

    // Blocks until no checkpoint is asked for or running, so the writer's own one cannot be refused
    // for the checkpoint lock.
    void waitIdle() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return !wanted_ && !running_; });
    }

private:
    void run() {
        // Linux: copy back with idle disk priority, so the writer's commit syncs go first.
        constexpr int kIoprioWhoProcess = 1;
        constexpr int kIoprioClassIdle = 3;
        constexpr int kIoprioClassShift = 13;
        syscall(SYS_ioprio_set, kIoprioWhoProcess, 0, kIoprioClassIdle << kIoprioClassShift);

        for (;;) {
            int generation = 0;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || wanted_; });
                if (stopping_) {
                    return;
                }
                wanted_ = false;
                running_ = true;
                generation = requestedGeneration_;
            }
            int logFrames = 0;
            int copied = 0;
            // Busy only means the writer is finishing one; the log's next growth asks again.
            const bool done = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames,
                                                        &copied) == SQLITE_OK;
            {
                std::lock_guard lock(mutex_);
                running_ = false;
                if (done) {
                    doneGeneration_ = generation;
                    backfilled_ = copied;
                }
            }
            idle_.notify_all();
        }
    }

    sqlite3* db_ = nullptr;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    bool wanted_ = false;
    bool running_ = false;
    bool stopping_ = false;
    int requestedGeneration_ = 0;
    int doneGeneration_ = -1;
    int backfilled_ = 0;
    std::thread thread_;
};

int SqliteStore::onWalCommit(void* self, sqlite3*, const char*, int frames) {
    auto* store = static_cast<SqliteStore*>(self);
    if (frames < store->logFrames_) {
        // The log started over (a background checkpoint had caught up with it).
        store->framesAtLastRequest_ = 0;
        store->restartMark_ = 0;
        ++store->logGeneration_;
    }
    store->logFrames_ = frames;
    // While a forced restart is under way the writer asks for no more: each one would hold the
    // checkpoint lock just when the writer needs it.
    if (store->restartMark_ == 0 && frames - store->framesAtLastRequest_ >= store->stepFrames_) {
        store->framesAtLastRequest_ = frames;
        store->checkpointer_->request(store->logGeneration_);
    }
    return SQLITE_OK;
}

bool SqliteStore::recoverSpace() {
    // Everything in the log is copied into the file and the log cut to nothing: the space it held is
    // the first that comes back. This can fail while the file itself cannot grow; the next batch or
    // health check tries again.
    if (checkpointer_) {
        checkpointer_->waitIdle();
    }
    if (sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) != SQLITE_OK) {
        return false;
    }
    logRestarted();
    spaceShort_ = false;
    return true;
}

void SqliteStore::logRestarted() {
    logFrames_ = 0;
    framesAtLastRequest_ = 0;
    restartMark_ = 0;
    ++logGeneration_;
    lastRestart_ = std::chrono::steady_clock::now();
}

bool SqliteStore::maintain(bool idle) {
    if (spaceShort_) {
        recoverSpace();
        return false;
    }
    if (!checkpointer_ || logFrames_ == 0) {
        return false;
    }
    const int backfilled = checkpointer_->backfilled(logGeneration_);
    bool due = idle && logFrames_ >= stepFrames_ && logFrames_ - backfilled <= kIdleTailFrames;
    const bool restartDue =
        logFrames_ >= restartFrames_ || restartMark_ != 0 ||
        (logFrames_ >= stepFrames_ && std::chrono::steady_clock::now() - lastRestart_ >= kBusyRestartEvery);
    if (!due && restartDue) {
        // Busy and full: first let a fresh background checkpoint copy nearly everything, then copy
        // only what came in meanwhile.
        if (restartMark_ == 0) {
            restartMark_ = logFrames_;
            framesAtLastRequest_ = logFrames_;
            checkpointer_->request(logGeneration_);
            return false;
        }
        due = backfilled >= restartMark_;
        if (!due && logFrames_ >= restartMark_ + stepFrames_) {
            // A step past the limit: stop waiting for the background to catch up, only for the
            // checkpoint it is running to let go of the lock, then copy the rest here.
            checkpointer_->waitIdle();
            due = true;
        }
    }
    if (!due) {
        if (idle && logFrames_ >= stepFrames_) {
            // Idle, but much is still to copy: the background copies it, and the writer looks again
            // after the next quiet moment.
            if (backfilled < logFrames_) {
                checkpointer_->request(logGeneration_);
            }
            return true;
        }
        return false;
    }
    // Copies what the background checkpoint has not; busy means that one is still running, and the
    // next batch tries again. Once it succeeds, the next commit writes the log from its start. Only
    // when idle is the file also cut to nothing: freeing a large file's blocks can take a while.
    const int mode = idle ? SQLITE_CHECKPOINT_TRUNCATE : SQLITE_CHECKPOINT_PASSIVE;
    if (sqlite3_wal_checkpoint_v2(db_, nullptr, mode, nullptr, nullptr) == SQLITE_OK) {
        logRestarted();
    }
    return false;
}

SqliteStore::SqliteStore(const std::filesystem::path& file, StoreOptions options) : file_(file) {
    const int rc = sqlite3_open_v2(file.c_str(), &db_,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw StoreError("cannot open " + file.string() + ": " + message);
    }
    try {
        sqlite3_busy_timeout(db_, 5000);
        // Only takes effect while the file is still empty.
        exec(("PRAGMA page_size=" + std::to_string(options.pageSize)).c_str());
        sqlite3_stmt* mode = prepare("PRAGMA journal_mode=WAL");
        const bool wal = sqlite3_step(mode) == SQLITE_ROW && columnText(mode, 0) == "wal";
        sqlite3_finalize(mode);
        if (!wal) {
            fail("cannot switch to WAL");
        }
        // An answered submission must survive a crash: every commit waits for the disk.
        exec("PRAGMA synchronous=FULL");
        exec(("PRAGMA cache_size=-" + std::to_string(options.cacheKiB)).c_str());
        exec("PRAGMA temp_store=MEMORY");
        exec(kSchema);

        begin_ = prepare("BEGIN IMMEDIATE");
        commit_ = prepare("COMMIT");
        rollback_ = prepare("ROLLBACK");
        upsert_ = prepare(kUpsert.c_str());
        saveSeq_ = prepare("UPDATE meta SET value = ?1 WHERE key = 'next_seq'");
        // No rank index on purpose: it would add two more random pages to every stored score, and the
        // board is read from the table only once, on start (one scan, a fraction of a second).
        top_ = prepare("SELECT device_id, player_name, country, score, seq FROM players "
                       "ORDER BY score DESC, seq ASC LIMIT ?1");
        find_ = prepare("SELECT application, score, player_name, country, os, seq, reached_at_ms "
                        "FROM players WHERE device_id = ?1");
        count_ = prepare("SELECT count(*) FROM players");
        remove_ = prepare("DELETE FROM players WHERE device_id = ?1");
        dataVersion_ = prepare("PRAGMA data_version");
        all_ = prepare("SELECT application, score, player_name, country, os, seq, reached_at_ms, device_id "
                       "FROM players ORDER BY seq");
        addTicket_ = prepare("INSERT INTO tickets(id, seed, device_id, version, expires_at) "
                             "VALUES(?1, ?2, ?3, ?4, ?5)");
        findTicket_ = prepare("SELECT seed, device_id, version, expires_at, used FROM tickets WHERE id = ?1");
        useTicket_ = prepare("UPDATE tickets SET used = 1 WHERE id = ?1 AND used = 0");
        addProof_ = prepare("INSERT INTO proofs(ticket, device_id, score, record, verified_at_ms) "
                            "VALUES(?1, ?2, ?3, ?4, ?5)");
        proofOf_ = prepare("SELECT device_id, score, record FROM proofs WHERE ticket = ?1");
        consumeProof_ = prepare("UPDATE proofs SET consumed = 1 WHERE rowid = (SELECT rowid FROM proofs "
                                "WHERE device_id = ?1 AND score = ?2 AND consumed = 0 LIMIT 1)");
        provenRecord_ = prepare("SELECT record FROM proofs WHERE device_id = ?1 AND score = ?2 "
                                "ORDER BY verified_at_ms DESC LIMIT 1");
        seenVersion_ = readDataVersion();

        sqlite3_stmt* seq = prepare("SELECT value FROM meta WHERE key = 'next_seq'");
        if (sqlite3_step(seq) == SQLITE_ROW) {
            nextSeq_ = sqlite3_column_int64(seq, 0);
        }
        sqlite3_finalize(seq);

        sqlite3_stmt* pageSize = prepare("PRAGMA page_size");
        const int actualPageSize =
            sqlite3_step(pageSize) == SQLITE_ROW ? sqlite3_column_int(pageSize, 0) : 4096;
        sqlite3_finalize(pageSize);
        stepFrames_ = framesFor(options.checkpointStepBytes, actualPageSize);
        restartFrames_ = std::max(stepFrames_, framesFor(options.restartLogBytes, actualPageSize));

        if (options.backgroundCheckpoints) {
            checkpointer_ = std::make_unique<Checkpointer>(file);
            // Replaces SQLite's automatic checkpoint, which would run inside the writer's commit.
            sqlite3_wal_hook(db_, &SqliteStore::onWalCommit, this);
        }
    } catch (...) {
        checkpointer_.reset();
        finalizeAll();
        sqlite3_close(db_);
        throw;
    }
}

SqliteStore::~SqliteStore() {
    checkpointer_.reset();
    finalizeAll();
    sqlite3_close(db_);
}

void SqliteStore::finalizeAll() {
    for (sqlite3_stmt* s :
         {begin_, commit_, rollback_, upsert_, saveSeq_, top_, find_, count_, remove_, dataVersion_, all_,
          addTicket_, findTicket_, useTicket_, addProof_, proofOf_, consumeProof_, provenRecord_}) {
        sqlite3_finalize(s);
    }
}

void SqliteStore::fail(std::string_view what) {
    spaceShort_ = spaceShort_ || outOfSpace(sqlite3_extended_errcode(db_));
    throw StoreError(std::string(what) + ": " + sqlite3_errmsg(db_));
}

void SqliteStore::exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw StoreError("sqlite: " + message);
    }
}

sqlite3_stmt* SqliteStore::prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
        fail("prepare");
    }
    return statement;
}

void SqliteStore::step(sqlite3_stmt* statement) {
    ResetOnExit reset(statement);
    if (sqlite3_step(statement) != SQLITE_DONE) {
        fail("step");
    }
}

void SqliteStore::rollbackQuietly() {
    if (!sqlite3_get_autocommit(db_)) {
        sqlite3_step(rollback_);
        sqlite3_reset(rollback_);
    }
}

std::vector<std::optional<BoardEntry>> SqliteStore::applyBatch(std::span<const Submission> batch) {
    std::vector<std::optional<BoardEntry>> stored(batch.size());
    const std::int64_t firstSeq = nextSeq_;
    const std::int64_t reachedAt = nowMs();
    try {
        step(begin_);
        for (std::size_t i = 0; i < batch.size(); ++i) {
            const Submission& s = batch[i];
            if (proofsRequired_) {
                ResetOnExit reset(consumeProof_);
                bindText(consumeProof_, 1, s.deviceId);
                sqlite3_bind_int64(consumeProof_, 2, s.score);
                if (sqlite3_step(consumeProof_) != SQLITE_DONE) {
                    fail("consume proof");
                }
                if (sqlite3_changes(db_) == 0) {
                    continue;
                }
            }
            {
                ResetOnExit reset(upsert_);
                bindText(upsert_, 1, s.deviceId);
                sqlite3_bind_int64(upsert_, 2, s.score);
                sqlite3_bind_int64(upsert_, 3, nextSeq_);
                bindText(upsert_, 4, s.playerName);
                bindText(upsert_, 5, s.country);
                bindText(upsert_, 6, s.os);
                bindText(upsert_, 7, s.application);
                sqlite3_bind_int64(upsert_, 8, reachedAt);
                if (sqlite3_step(upsert_) != SQLITE_DONE) {
                    fail("store submission");
                }
            }
            if (sqlite3_changes(db_) > 0) {
                stored[i] = BoardEntry{s.deviceId, s.playerName, s.country, s.score, nextSeq_};
                ++nextSeq_;
            }
        }
        if (nextSeq_ != firstSeq) {
            ResetOnExit reset(saveSeq_);
            sqlite3_bind_int64(saveSeq_, 1, nextSeq_);
            if (sqlite3_step(saveSeq_) != SQLITE_DONE) {
                fail("save sequence");
            }
        }
        step(commit_);
    } catch (...) {
        rollbackQuietly();
        nextSeq_ = firstSeq;
        throw;
    }
    return stored;
}

void SqliteStore::addTicket(const Ticket& ticket) {
    ResetOnExit reset(addTicket_);
    bindText(addTicket_, 1, ticket.id);
    sqlite3_bind_int64(addTicket_, 2, static_cast<sqlite3_int64>(ticket.seed));
    bindText(addTicket_, 3, ticket.deviceId);
    bindText(addTicket_, 4, ticket.version);
    sqlite3_bind_int64(addTicket_, 5, ticket.expiresAt);
    if (sqlite3_step(addTicket_) != SQLITE_DONE) {
        fail("store ticket");
    }
}

std::optional<Ticket> SqliteStore::findTicket(std::string_view id) {
    ResetOnExit reset(findTicket_);
    bindText(findTicket_, 1, id);
    const int rc = sqlite3_step(findTicket_);
    if (rc == SQLITE_DONE) {
        return std::nullopt;
    }
    if (rc != SQLITE_ROW) {
        fail("find ticket");
    }
    return Ticket{std::string(id),
                  static_cast<std::uint64_t>(sqlite3_column_int64(findTicket_, 0)),
                  columnText(findTicket_, 1),
                  columnText(findTicket_, 2),
                  sqlite3_column_int64(findTicket_, 3),
                  sqlite3_column_int64(findTicket_, 4) != 0};
}

bool SqliteStore::beginGroup() {
    step(begin_);
    inGroup_ = true;
    return true;
}

void SqliteStore::commitGroup() {
    inGroup_ = false;
    try {
        step(commit_);
    } catch (...) {
        rollbackQuietly();
        throw;
    }
}

bool SqliteStore::redeemTicket(const Proof& proof) {
    if (inGroup_) {
        // The ticket and its proof together or neither, inside the group's transaction.
        exec("SAVEPOINT redeem");
        try {
            const bool redeemed = useTicketAndKeep(proof);
            exec("RELEASE redeem");
            return redeemed;
        } catch (...) {
            sqlite3_exec(db_, "ROLLBACK TO redeem; RELEASE redeem", nullptr, nullptr, nullptr);
            throw;
        }
    }
    try {
        step(begin_);
        if (!useTicketAndKeep(proof)) {
            rollbackQuietly();
            return false;
        }
        step(commit_);
    } catch (...) {
        rollbackQuietly();
        throw;
    }
    return true;
}

bool SqliteStore::useTicketAndKeep(const Proof& proof) {
    {
        ResetOnExit reset(useTicket_);
        bindText(useTicket_, 1, proof.ticket);
        if (sqlite3_step(useTicket_) != SQLITE_DONE) {
            fail("redeem ticket");
        }
    }
    if (sqlite3_changes(db_) == 0) {
        return false;
    }
    ResetOnExit reset(addProof_);
    bindText(addProof_, 1, proof.ticket);
    bindText(addProof_, 2, proof.deviceId);
    sqlite3_bind_int64(addProof_, 3, proof.score);
    sqlite3_bind_blob(addProof_, 4, proof.record.data(), static_cast<int>(proof.record.size()),
                      SQLITE_STATIC);
    sqlite3_bind_int64(addProof_, 5, nowMs());
    if (sqlite3_step(addProof_) != SQLITE_DONE) {
        fail("store proof");
    }
    return true;
}

std::optional<Proof> SqliteStore::proofOfTicket(std::string_view ticket) {
    ResetOnExit reset(proofOf_);
    bindText(proofOf_, 1, ticket);
    const int rc = sqlite3_step(proofOf_);
    if (rc == SQLITE_DONE) {
        return std::nullopt;
    }
    if (rc != SQLITE_ROW) {
        fail("find proof");
    }
    return Proof{std::string(ticket), columnText(proofOf_, 0), sqlite3_column_int64(proofOf_, 1),
                 columnText(proofOf_, 2)};
}

std::optional<std::string> SqliteStore::provenRecord(std::string_view deviceId, std::int64_t score) {
    ResetOnExit reset(provenRecord_);
    bindText(provenRecord_, 1, deviceId);
    sqlite3_bind_int64(provenRecord_, 2, score);
    const int rc = sqlite3_step(provenRecord_);
    if (rc == SQLITE_DONE) {
        return std::nullopt;
    }
    if (rc != SQLITE_ROW) {
        fail("find record");
    }
    return columnText(provenRecord_, 0);
}

std::vector<BoardEntry> SqliteStore::loadTop(std::size_t count) {
    std::vector<BoardEntry> rows;
    ResetOnExit reset(top_);
    sqlite3_bind_int64(top_, 1, static_cast<sqlite3_int64>(count));
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(top_)) == SQLITE_ROW) {
        rows.push_back(BoardEntry{columnText(top_, 0), columnText(top_, 1), columnText(top_, 2),
                                  sqlite3_column_int64(top_, 3), sqlite3_column_int64(top_, 4)});
    }
    if (rc != SQLITE_DONE) {
        fail("load board");
    }
    return rows;
}

std::optional<StoredPlayer> SqliteStore::findPlayer(std::string_view deviceId) {
    ResetOnExit reset(find_);
    bindText(find_, 1, deviceId);
    const int rc = sqlite3_step(find_);
    if (rc == SQLITE_DONE) {
        return std::nullopt;
    }
    if (rc != SQLITE_ROW) {
        fail("find player");
    }
    return readPlayer(find_, std::string(deviceId));
}

std::int64_t SqliteStore::playerCount() {
    ResetOnExit reset(count_);
    if (sqlite3_step(count_) != SQLITE_ROW) {
        fail("count players");
    }
    return sqlite3_column_int64(count_, 0);
}

void SqliteStore::seedPlayers(std::int64_t count) {
    constexpr std::int64_t kPerCommit = 100'000;
    for (std::int64_t first = 0; first < count; first += kPerCommit) {
        applyBatch(seedBatch(first, std::min(kPerCommit, count - first)));
        maintain(true);
    }
}

std::int64_t SqliteStore::readDataVersion() {
    ResetOnExit reset(dataVersion_);
    if (sqlite3_step(dataVersion_) != SQLITE_ROW) {
        fail("data version");
    }
    return sqlite3_column_int64(dataVersion_, 0);
}

std::optional<std::vector<BoardEntry>> SqliteStore::boardChangedElsewhere(std::size_t count) {
    // Another process wrote to the file (an operator's --remove): the caller's board may be stale,
    // and so may the order counter.
    const std::int64_t version = readDataVersion();
    if (version == seenVersion_) {
        return std::nullopt;
    }
    seenVersion_ = version;
    sqlite3_stmt* seq = prepare("SELECT value FROM meta WHERE key = 'next_seq'");
    if (sqlite3_step(seq) == SQLITE_ROW) {
        nextSeq_ = std::max<std::int64_t>(nextSeq_, sqlite3_column_int64(seq, 0));
    }
    sqlite3_finalize(seq);
    return loadTop(count);
}

bool SqliteStore::removePlayer(std::string_view deviceId) {
    ResetOnExit reset(remove_);
    bindText(remove_, 1, deviceId);
    if (sqlite3_step(remove_) != SQLITE_DONE) {
        fail("remove player");
    }
    return sqlite3_changes(db_) > 0;
}

bool SqliteStore::ping() {
    try {
        playerCount();
        return true;
    } catch (const StoreError&) {
        return false;
    }
}

bool SqliteStore::probeWrite() {
    if (spaceShort_ && !recoverSpace()) {
        return false;
    }
    try {
        exec("INSERT INTO meta(key, value) VALUES('write_probe', 0) ON CONFLICT(key) DO UPDATE SET value = "
             "value + 1");
        return true;
    } catch (const StoreError&) {
        spaceShort_ = spaceShort_ || outOfSpace(sqlite3_extended_errcode(db_));
        rollbackQuietly();
        return false;
    }
}

std::string SqliteStore::describe() const {
    return file_.string();
}

void SqliteStore::forEachPlayer(std::size_t chunk,
                                const std::function<void(std::span<const StoredPlayer>)>& visit) {
    std::vector<StoredPlayer> players;
    ResetOnExit reset(all_);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(all_)) == SQLITE_ROW) {
        players.push_back(readPlayer(all_, columnText(all_, 7)));
        if (players.size() >= chunk) {
            visit(players);
            players.clear();
        }
    }
    if (rc != SQLITE_DONE) {
        fail("read players");
    }
    if (!players.empty()) {
        visit(players);
    }
}

} // namespace tolvex::scores
