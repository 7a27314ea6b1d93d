#include "scores/postgres_store.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <utility>

namespace tolvex::scores {

namespace {

// Bumped whenever the tables change; start-up brings an older database up to it.
constexpr std::int64_t kSchemaVersion = 1;
// Held while the schema is created or upgraded, so instances starting together take turns.
constexpr const char* kSchemaLockKey = "7017013";

constexpr Oid kByteaOid = 17;
constexpr Oid kInt8Oid = 20;
// A database that stops answering for this long counts as gone.
constexpr int kAnswerTimeoutMs = 10'000;

// Room for a batch's places below each ticket (see the schema).
constexpr std::int64_t kTicketPlaces = 2048;

// Texts are kept as bytes: players may send any valid UTF-8, NUL included, which a text column
// refuses.
constexpr const char* kCreateSchema = R"sql(
CREATE TABLE IF NOT EXISTS players(
    device_id     bytea PRIMARY KEY,
    score         bigint NOT NULL,
    seq           bigint NOT NULL,
    player_name   bytea NOT NULL,
    country       bytea NOT NULL,
    os            bytea NOT NULL,
    application   bytea NOT NULL,
    reached_at_ms bigint NOT NULL
);
-- Who reached a score first, for every instance alike: taken when the best is stored.
CREATE SEQUENCE IF NOT EXISTS player_seq;
-- Every instance reads the board after each batch: the top 50 must be a short index walk.
CREATE INDEX IF NOT EXISTS players_rank ON players(score DESC, seq);
)sql";

// Only a strictly higher score replaces a row, so the menu's "score 1 as John" never renames anyone.
const std::string kUpsertTail = std::string(" ON CONFLICT (device_id) DO UPDATE SET ") + kReplacedColumns +
                                " WHERE excluded.score > p.score";

// Binary parameters: bytes as they are, numbers as 8 bytes in network order.
class Params {
public:
    void bytes(std::string_view value) {
        values_.push_back(value.data());
        lengths_.push_back(static_cast<int>(value.size()));
    }

    void number(std::int64_t value) {
        auto& slot = numbers_.emplace_back();
        auto bits = static_cast<std::uint64_t>(value);
        for (int i = 7; i >= 0; --i) {
            slot[static_cast<std::size_t>(i)] = static_cast<char>(bits & 0xff);
            bits >>= 8;
        }
        values_.push_back(nullptr); // filled in by pointers(), once numbers_ stops moving
        lengths_.push_back(8);
        numberAt_.push_back(values_.size() - 1);
    }

    int count() const { return static_cast<int>(values_.size()); }
    const char* const* pointers() {
        for (std::size_t i = 0; i < numberAt_.size(); ++i) {
            values_[numberAt_[i]] = numbers_[i].data();
        }
        return values_.data();
    }
    const int* lengths() const { return lengths_.data(); }
    const int* formats() {
        formats_.assign(values_.size(), 1);
        return formats_.data();
    }

private:
    std::vector<const char*> values_;
    std::vector<int> lengths_;
    std::vector<int> formats_;
    std::vector<std::array<char, 8>> numbers_;
    std::vector<std::size_t> numberAt_;
};

std::int64_t readNumber(const PGresult* result, int row, int column) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(PQgetvalue(result, row, column));
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        value = (value << 8) | bytes[i];
    }
    return static_cast<std::int64_t>(value);
}

std::string readBytes(const PGresult* result, int row, int column) {
    return std::string(PQgetvalue(result, row, column),
                       static_cast<std::size_t>(PQgetlength(result, row, column)));
}

bool retryable(const PGresult* result) {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    // Deadlock or serialization failure: the transaction was rolled back and may simply run again.
    return state && (std::strcmp(state, "40P01") == 0 || std::strcmp(state, "40001") == 0);
}

class RetryBatch : public StoreError {
public:
    using StoreError::StoreError;
};

// COPY ... (FORMAT binary): a fixed header, then per row a field count and each field's length and
// bytes, then -1.
class CopyRows {
public:
    CopyRows() { out_.append("PGCOPY\n\377\r\n\0", 11).append(8, '\0'); }
    void row(short fields) { put16(fields); }
    void bytes(std::string_view value) {
        put32(static_cast<std::uint32_t>(value.size()));
        out_.append(value);
    }
    void number(std::int64_t value) {
        put32(8);
        auto bits = static_cast<std::uint64_t>(value);
        for (int shift = 56; shift >= 0; shift -= 8) {
            out_.push_back(static_cast<char>((bits >> shift) & 0xff));
        }
    }
    const std::string& finish() {
        put16(-1);
        return out_;
    }

private:
    void put16(short value) {
        const auto bits = static_cast<std::uint16_t>(value);
        out_.push_back(static_cast<char>(bits >> 8));
        out_.push_back(static_cast<char>(bits & 0xff));
    }
    void put32(std::uint32_t bits) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out_.push_back(static_cast<char>((bits >> shift) & 0xff));
        }
    }
    std::string out_;
};

} // namespace

class PostgresStore::Result {
public:
    explicit Result(PGresult* result) : result_(result) {}
    ~Result() { PQclear(result_); }
    Result(Result&& other) noexcept : result_(std::exchange(other.result_, nullptr)) {}
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    Result& operator=(Result&&) = delete;
    PGresult* get() const { return result_; }
    ExecStatusType status() const { return result_ ? PQresultStatus(result_) : PGRES_FATAL_ERROR; }

private:
    PGresult* result_;
};

PostgresStore::PostgresStore(std::string uri, std::chrono::steady_clock::duration reconnectPause)
    : uri_(std::move(uri)), reconnectPause_(reconnectPause) {
    connect();
}

PostgresStore::~PostgresStore() {
    PQfinish(conn_);
}

std::string PostgresStore::describe() const {
    // The URI may hold a password: name only where the rows are.
    if (!conn_) {
        return "PostgreSQL";
    }
    std::string where = "PostgreSQL database ";
    where.append(PQdb(conn_) ? PQdb(conn_) : "?").append(" on ");
    where.append(PQhost(conn_) ? PQhost(conn_) : "?").append(":").append(PQport(conn_) ? PQport(conn_) : "?");
    return where;
}

void PostgresStore::fail(std::string_view what, PGresult* result) {
    std::string message(what);
    const char* detail = result ? PQresultErrorMessage(result) : (conn_ ? PQerrorMessage(conn_) : "");
    if (detail && *detail) {
        message.append(": ").append(detail);
        while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
            message.pop_back();
        }
    }
    if (retryable(result)) {
        throw RetryBatch(message);
    }
    throw StoreError(message);
}

void PostgresStore::connect() {
    lastAttempt_ = std::chrono::steady_clock::now();
    PQfinish(conn_);
    // Defaults first: whatever the URI says wins.
    const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {"5", "tolvex-scores", uri_.c_str(), nullptr};
    conn_ = PQconnectdbParams(keys, values, 1);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
        std::string message = conn_ ? PQerrorMessage(conn_) : "out of memory";
        while (!message.empty() && message.back() == '\n') {
            message.pop_back();
        }
        PQfinish(conn_);
        conn_ = nullptr;
        throw StoreError("cannot connect to PostgreSQL: " + message);
    }
    try {
        // An answer promises the score is on disk: whatever the server's default, wait for it.
        exec("SET synchronous_commit = on");
        // "already exists, skipping" on every start says nothing an operator needs.
        exec("SET client_min_messages = warning");
        createSchema();
        prepareAll();
        if (PQsetnonblocking(conn_, 1) != 0) {
            fail("nonblocking connection");
        }
        // Only a failed attempt makes the next one wait.
        lastAttempt_ = {};
    } catch (...) {
        PQfinish(conn_);
        conn_ = nullptr;
        throw;
    }
}

void PostgresStore::ensureConnected() {
    if (conn_ && PQstatus(conn_) == CONNECTION_OK) {
        return;
    }
    PQfinish(conn_);
    conn_ = nullptr;
    if (std::chrono::steady_clock::now() - lastAttempt_ < reconnectPause_) {
        throw StoreError("PostgreSQL connection lost; reconnecting");
    }
    connect();
}

PostgresStore::Result PostgresStore::exec(const char* sql) {
    Result result(PQexec(conn_, sql));
    const auto status = result.status();
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        fail("PostgreSQL", result.get());
    }
    return result;
}

PostgresStore::Result PostgresStore::execPrepared(const char* name,
                                                  std::span<const std::string_view> params) {
    Params p;
    for (std::string_view value : params) {
        p.bytes(value);
    }
    Result result(PQexecPrepared(conn_, name, p.count(), p.pointers(), p.lengths(), p.formats(), 1));
    const auto status = result.status();
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        fail(name, result.get());
    }
    return result;
}

void PostgresStore::createSchema() {
    exec("BEGIN");
    try {
        exec((std::string("SELECT pg_advisory_xact_lock(") + kSchemaLockKey + ")").c_str());
        exec("CREATE TABLE IF NOT EXISTS meta(key text PRIMARY KEY, value bigint NOT NULL)");
        const Result version(PQexec(conn_, "SELECT value FROM meta WHERE key = 'schema_version'"));
        if (version.status() != PGRES_TUPLES_OK) {
            fail("read schema version", version.get());
        }
        const std::int64_t found = PQntuples(version.get()) ? std::stoll(PQgetvalue(version.get(), 0, 0)) : 0;
        if (found > kSchemaVersion) {
            throw StoreError("the database's tables are newer (version " + std::to_string(found) +
                             ") than this tolvex-scores knows (" + std::to_string(kSchemaVersion) + ")");
        }
        if (found < 1) {
            exec(kCreateSchema);
        }
        // Later versions add their steps here, each from the one before.
        exec(("INSERT INTO meta(key, value) VALUES('schema_version', " + std::to_string(kSchemaVersion) +
              ") ON CONFLICT (key) DO UPDATE SET value = excluded.value")
                 .c_str());
        exec("COMMIT");
    } catch (...) {
        PQclear(PQexec(conn_, "ROLLBACK"));
        throw;
    }
}

void PostgresStore::prepareAll() {
    const std::string upsert =
        std::string("INSERT INTO players AS p (device_id, score, seq, player_name, country, os, application, "
                    "reached_at_ms) VALUES ($1, $2, currval('player_seq') * ") +
        std::to_string(kTicketPlaces) + " + $8, $3, $4, $5, $6, $7)" + kUpsertTail + " RETURNING seq";
    const std::string import =
        std::string("INSERT INTO players AS p (device_id, score, seq, player_name, country, os, application, "
                    "reached_at_ms) SELECT device_id, score, nextval('player_seq') * ") +
        std::to_string(kTicketPlaces) +
        std::string(", player_name, country, os, "
                    "application, reached_at_ms FROM (SELECT * FROM incoming ORDER BY ord) i") +
        kUpsertTail;
    const Oid upsertTypes[] = {kByteaOid, kInt8Oid,  kByteaOid, kByteaOid,
                               kByteaOid, kByteaOid, kInt8Oid,  kInt8Oid};
    const Oid oneBytes[] = {kByteaOid};
    const Oid oneNumber[] = {kInt8Oid};
    struct Statement {
        const char* name;
        std::string sql;
        int params;
        const Oid* types;
    };
    const Statement statements[] = {
        {"begin", "BEGIN", 0, nullptr},
        {"commit", "COMMIT", 0, nullptr},
        {"ticket", "SELECT nextval('player_seq')", 0, nullptr},
        {"upsert", upsert, 8, upsertTypes},
        {"top",
         "SELECT device_id, player_name, country, score, seq FROM players ORDER BY score DESC, seq LIMIT $1",
         1, oneNumber},
        {"find",
         "SELECT application, score, player_name, country, os, seq, reached_at_ms FROM players WHERE "
         "device_id = $1",
         1, oneBytes},
        {"count", "SELECT count(*)::bigint FROM players", 0, nullptr},
        {"remove", "DELETE FROM players WHERE device_id = $1", 1, oneBytes},
        {"ping", "SELECT 1", 0, nullptr},
    };
    for (const Statement& s : statements) {
        const Result result(PQprepare(conn_, s.name, s.sql.c_str(), s.params, s.types));
        if (result.status() != PGRES_COMMAND_OK) {
            fail(std::string("prepare ") + s.name, result.get());
        }
    }
    // Needs its temporary table, so it is sent when an import runs (it carries no values).
    importSql_ = import;
}

void PostgresStore::flushPipeline() {
    for (;;) {
        const int flushed = PQflush(conn_);
        if (flushed == 0) {
            return;
        }
        if (flushed < 0) {
            fail("send to PostgreSQL");
        }
        // While our requests go out its answers come back; read them too, or both sides could wait.
        pollfd fd{PQsocket(conn_), POLLIN | POLLOUT, 0};
        if (poll(&fd, 1, kAnswerTimeoutMs) <= 0) {
            PQfinish(conn_);
            conn_ = nullptr;
            throw StoreError("PostgreSQL does not take requests");
        }
        if ((fd.revents & POLLIN) && !PQconsumeInput(conn_)) {
            fail("read from PostgreSQL");
        }
    }
}

PGresult* PostgresStore::nextResult() {
    while (PQisBusy(conn_)) {
        pollfd fd{PQsocket(conn_), POLLIN, 0};
        if (poll(&fd, 1, kAnswerTimeoutMs) <= 0) {
            PQfinish(conn_);
            conn_ = nullptr;
            throw StoreError("PostgreSQL does not answer");
        }
        if (!PQconsumeInput(conn_)) {
            fail("read from PostgreSQL");
        }
    }
    return PQgetResult(conn_);
}

std::vector<BoardEntry> PostgresStore::readBoard(PGresult* result) {
    std::vector<BoardEntry> rows;
    const int n = PQntuples(result);
    rows.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        rows.push_back(BoardEntry{readBytes(result, i, 0), readBytes(result, i, 1), readBytes(result, i, 2),
                                  readNumber(result, i, 3), readNumber(result, i, 4)});
    }
    return rows;
}

std::vector<std::optional<BoardEntry>> PostgresStore::applyBatch(std::span<const Submission> batch) {
    constexpr int kAttempts = 3;
    for (int attempt = 1;; ++attempt) {
        try {
            return tryBatch(batch);
        } catch (const RetryBatch&) {
            if (attempt == kAttempts) {
                throw;
            }
        }
    }
}

std::vector<std::optional<BoardEntry>> PostgresStore::tryBatch(std::span<const Submission> batch) {
    if (batch.size() > static_cast<std::size_t>(kTicketPlaces)) {
        throw StoreError("batch too large");
    }
    ensureConnected();
    // Rows are locked in the order they are written; every instance writes in device order, so two
    // batches touching the same players never wait on each other in a circle. One device's
    // submissions keep their order.
    std::vector<std::size_t> order(batch.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return batch[a].deviceId < batch[b].deviceId; });
    const std::int64_t reachedAt = nowMs();

    std::vector<std::optional<BoardEntry>> stored(batch.size());
    std::optional<Result> firstError;
    bool committed = false;
    std::optional<std::vector<BoardEntry>> board;
    // Any failure from here leaves the connection in an unknown state: it is dropped, and the next
    // batch starts afresh.
    try {
        if (PQenterPipelineMode(conn_) != 1) {
            fail("pipeline");
        }
        const auto send = [this](const char* name, Params& p) {
            if (!PQsendQueryPrepared(conn_, name, p.count(), p.pointers(), p.lengths(), p.formats(), 1)) {
                fail(name);
            }
        };
        Params none;
        send("begin", none);
        // One ticket for the batch: its places keep the order the submissions arrived in.
        send("ticket", none);
        for (const std::size_t i : order) {
            const Submission& s = batch[i];
            Params p;
            p.bytes(s.deviceId);
            p.number(s.score);
            p.bytes(s.playerName);
            p.bytes(s.country);
            p.bytes(s.os);
            p.bytes(s.application);
            p.number(reachedAt);
            p.number(static_cast<std::int64_t>(i));
            send("upsert", p);
        }
        send("commit", none);
        // Right after the commit, in the same round trip: the board as every instance now sees it.
        Params top;
        top.number(static_cast<std::int64_t>(kBoardSize));
        send("top", top);
        if (!PQpipelineSync(conn_)) {
            fail("pipeline sync");
        }
        flushPipeline();

        // One query's outcome; each is followed by a null that ends it.
        const auto take = [&]() {
            Result result(nextResult());
            if (PGresult* extra = nextResult()) {
                PQclear(extra);
                fail("PostgreSQL answered out of turn");
            }
            const auto status = result.status();
            if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
                if (status != PGRES_PIPELINE_ABORTED && !firstError) {
                    firstError.emplace(std::move(result));
                }
                return std::optional<Result>();
            }
            return std::optional<Result>(std::move(result));
        };
        take();
        take();
        for (const std::size_t i : order) {
            const auto result = take();
            if (result && PQntuples(result->get()) == 1) {
                const Submission& s = batch[i];
                stored[i] =
                    BoardEntry{s.deviceId, s.playerName, s.country, s.score, readNumber(result->get(), 0, 0)};
            }
        }
        if (const auto commit = take()) {
            committed = std::strcmp(PQcmdStatus(commit->get()), "COMMIT") == 0;
        }
        if (const auto rows = take()) {
            board = readBoard(rows->get());
        }
        const Result sync(nextResult());
        if (sync.status() != PGRES_PIPELINE_SYNC) {
            fail("pipeline end", sync.get());
        }
        if (PQexitPipelineMode(conn_) != 1) {
            fail("pipeline exit");
        }
    } catch (...) {
        PQfinish(conn_);
        conn_ = nullptr;
        throw;
    }
    if (firstError || !committed) {
        if (PQtransactionStatus(conn_) != PQTRANS_IDLE) {
            PQclear(PQexec(conn_, "ROLLBACK"));
        }
        if (firstError) {
            fail("store batch", firstError->get());
        }
        fail("commit");
    }
    lastBoard_ = std::move(board);
    return stored;
}

std::optional<std::vector<BoardEntry>> PostgresStore::boardChangedElsewhere(std::size_t count) {
    // Other instances write too: the board read after the last commit is the one to show.
    if (lastBoard_ && lastBoard_->size() > count) {
        lastBoard_->resize(count);
    }
    auto board = std::move(lastBoard_);
    lastBoard_.reset();
    return board;
}

bool PostgresStore::maintain(bool) {
    // PostgreSQL keeps its own log and vacuums by itself.
    return false;
}

std::vector<BoardEntry> PostgresStore::loadTop(std::size_t count) {
    ensureConnected();
    Params p;
    p.number(static_cast<std::int64_t>(count));
    Result result(PQexecPrepared(conn_, "top", p.count(), p.pointers(), p.lengths(), p.formats(), 1));
    if (result.status() != PGRES_TUPLES_OK) {
        fail("load board", result.get());
    }
    return readBoard(result.get());
}

std::optional<StoredPlayer> PostgresStore::findPlayer(std::string_view deviceId) {
    ensureConnected();
    const std::string_view params[] = {deviceId};
    const Result result = execPrepared("find", params);
    if (PQntuples(result.get()) == 0) {
        return std::nullopt;
    }
    StoredPlayer player;
    player.best.application = readBytes(result.get(), 0, 0);
    player.best.score = readNumber(result.get(), 0, 1);
    player.best.playerName = readBytes(result.get(), 0, 2);
    player.best.country = readBytes(result.get(), 0, 3);
    player.best.os = readBytes(result.get(), 0, 4);
    player.best.deviceId = std::string(deviceId);
    player.seq = readNumber(result.get(), 0, 5);
    player.reachedAtMs = readNumber(result.get(), 0, 6);
    return player;
}

std::int64_t PostgresStore::playerCount() {
    ensureConnected();
    const Result result = execPrepared("count", {});
    return readNumber(result.get(), 0, 0);
}

bool PostgresStore::removePlayer(std::string_view deviceId) {
    ensureConnected();
    const std::string_view params[] = {deviceId};
    const Result result = execPrepared("remove", params);
    return std::strcmp(PQcmdTuples(result.get()), "0") != 0;
}

bool PostgresStore::ping() {
    try {
        ensureConnected();
        execPrepared("ping", {});
        return true;
    } catch (const StoreError&) {
        return false;
    }
}

void PostgresStore::seedPlayers(std::int64_t count) {
    constexpr std::int64_t kPerCommit = 100'000;
    const std::int64_t reachedAt = nowMs();
    for (std::int64_t first = 0; first < count; first += kPerCommit) {
        std::vector<StoredPlayer> players;
        for (Submission& s : seedBatch(first, std::min(kPerCommit, count - first))) {
            players.push_back(StoredPlayer{std::move(s), 0, reachedAt});
        }
        importPlayers(players);
    }
}

void PostgresStore::importPlayers(std::span<const StoredPlayer> players) {
    ensureConnected();
    CopyRows rows;
    std::int64_t ord = 0;
    for (const StoredPlayer& p : players) {
        rows.row(8);
        rows.number(ord++);
        rows.bytes(p.best.deviceId);
        rows.number(p.best.score);
        rows.bytes(p.best.playerName);
        rows.bytes(p.best.country);
        rows.bytes(p.best.os);
        rows.bytes(p.best.application);
        rows.number(p.reachedAtMs);
    }
    const std::string& data = rows.finish();

    // COPY and PQexec act in blocking fashion; the import is the only thing this connection does.
    PQsetnonblocking(conn_, 0);
    try {
        exec("BEGIN");
        exec("CREATE TEMPORARY TABLE incoming(ord bigint, device_id bytea, score bigint, player_name bytea, "
             "country bytea, os bytea, application bytea, reached_at_ms bigint) ON COMMIT DROP");
        const Result copy(PQexec(conn_, "COPY incoming FROM STDIN (FORMAT binary)"));
        if (copy.status() != PGRES_COPY_IN) {
            fail("start copy", copy.get());
        }
        if (PQputCopyData(conn_, data.data(), static_cast<int>(data.size())) != 1 ||
            PQputCopyEnd(conn_, nullptr) != 1) {
            fail("copy players");
        }
        const Result copied(PQgetResult(conn_));
        if (copied.status() != PGRES_COMMAND_OK) {
            fail("copy players", copied.get());
        }
        while (PGresult* extra = PQgetResult(conn_)) {
            PQclear(extra);
        }
        const Result inserted(
            PQexecParams(conn_, importSql_.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0));
        if (inserted.status() != PGRES_COMMAND_OK) {
            fail("import players", inserted.get());
        }
        exec("COMMIT");
    } catch (...) {
        if (conn_) {
            PQclear(PQexec(conn_, "ROLLBACK"));
            PQsetnonblocking(conn_, 1);
        }
        throw;
    }
    PQsetnonblocking(conn_, 1);
}

} // namespace tolvex::scores
