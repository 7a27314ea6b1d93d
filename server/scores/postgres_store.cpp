#include "scores/postgres_store.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <utility>

namespace tolvex::scores {

namespace {

// Bumped whenever the tables change; start-up brings an older database up to it.
constexpr std::int64_t kSchemaVersion = 2;
// Held while the schema is created or upgraded, so instances starting together take turns.
constexpr const char* kSchemaLockKey = "7017013";

constexpr Oid kByteaOid = 17;
constexpr Oid kInt8Oid = 20;
using Clock = std::chrono::steady_clock;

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

// Version 2: the runs' tickets, and the proofs that redeemed them (with their records).
constexpr const char* kProofSchema = R"sql(
CREATE TABLE IF NOT EXISTS tickets(
    id         text PRIMARY KEY,
    seed       bigint NOT NULL,
    device_id  bytea NOT NULL,
    version    bytea NOT NULL,
    expires_at bigint NOT NULL,
    used       boolean NOT NULL DEFAULT false
);
CREATE TABLE IF NOT EXISTS proofs(
    ticket         text PRIMARY KEY,
    device_id      bytea NOT NULL,
    score          bigint NOT NULL,
    record         bytea NOT NULL,
    verified_at_ms bigint NOT NULL,
    consumed       boolean NOT NULL DEFAULT false
);
CREATE INDEX IF NOT EXISTS proofs_by_device ON proofs(device_id, score, consumed);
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

// The database did not answer within the deadline (hung, stopped, a lost network): trying again at
// once would only wait as long again.
class NoAnswer : public StoreError {
public:
    using StoreError::StoreError;
};

int millisecondsLeft(Clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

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

PostgresStore::PostgresStore(std::string uri, PostgresTimeouts timeouts)
    : uri_(std::move(uri)), timeouts_(timeouts) {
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

void PostgresStore::dropConnection() {
    PQfinish(conn_);
    conn_ = nullptr;
}

bool PostgresStore::waitSocket(short events, Clock::time_point until) {
    for (;;) {
        pollfd fd{PQsocket(conn_), events, 0};
        const int ready = poll(&fd, 1, millisecondsLeft(until));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        return ready > 0;
    }
}

void PostgresStore::connect() {
    lastAttempt_ = Clock::now();
    dropConnection();
    const auto until = lastAttempt_ + timeouts_.connect;
    const std::string connectSeconds = std::to_string(
        std::max<long long>(2, std::chrono::ceil<std::chrono::seconds>(timeouts_.connect).count()));
    // Defaults first: whatever the URI says wins.
    const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {connectSeconds.c_str(), "tolvex-scores", uri_.c_str(), nullptr};
    // Started and driven here, so a database that accepts the connection and then says nothing
    // cannot hold the writer past the deadline.
    conn_ = PQconnectStartParams(keys, values, 1);
    const auto refuse = [this](const std::string& why) {
        std::string message = why.empty() && conn_ ? PQerrorMessage(conn_) : why;
        if (message.empty()) {
            message = "out of memory";
        }
        while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
            message.pop_back();
        }
        dropConnection();
        throw StoreError("cannot connect to PostgreSQL: " + message);
    };
    if (!conn_ || PQstatus(conn_) == CONNECTION_BAD) {
        refuse("");
    }
    for (PostgresPollingStatusType state = PGRES_POLLING_WRITING; state != PGRES_POLLING_OK;
         state = PQconnectPoll(conn_)) {
        if (state == PGRES_POLLING_FAILED) {
            refuse("");
        }
        if (!waitSocket(state == PGRES_POLLING_READING ? POLLIN : POLLOUT, until)) {
            refuse("no answer within " +
                   std::to_string(
                       std::chrono::duration_cast<std::chrono::milliseconds>(timeouts_.connect).count()) +
                   " ms");
        }
    }
    try {
        if (PQsetnonblocking(conn_, 1) != 0) {
            fail("nonblocking connection");
        }
        // An answer promises the score is on disk: whatever the server's default, wait for it.
        exec("SET synchronous_commit = on", until);
        // "already exists, skipping" on every start says nothing an operator needs.
        exec("SET client_min_messages = warning", until);
        // The server gives up on a statement stuck behind a lock as soon as we would stop waiting.
        exec(("SET statement_timeout = " +
              std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(timeouts_.answer).count()))
                 .c_str(),
             until);
        createSchema(until);
        prepareAll(until);
        // Only a failed attempt makes the next one wait.
        lastAttempt_ = {};
        connectedAt_ = Clock::now();
    } catch (...) {
        dropConnection();
        throw;
    }
}

void PostgresStore::ensureConnected() {
    if (conn_ && PQstatus(conn_) == CONNECTION_OK) {
        // An idle connection says nothing unless the server is going away (a restart sends its
        // goodbye, then closes): read that now, so the request goes to a fresh connection instead.
        pollfd fd{PQsocket(conn_), POLLIN, 0};
        if (poll(&fd, 1, 0) > 0) {
            PQconsumeInput(conn_);
            while (PGresult* stray = PQisBusy(conn_) ? nullptr : PQgetResult(conn_)) {
                PQclear(stray);
            }
        }
        if (PQstatus(conn_) == CONNECTION_OK) {
            return;
        }
    }
    dropConnection();
    if (Clock::now() - lastAttempt_ < timeouts_.reconnectPause) {
        throw StoreError("PostgreSQL connection lost; reconnecting");
    }
    connect();
}

template <typename Work> auto PostgresStore::onLiveConnection(Work work) {
    const auto callStart = Clock::now();
    try {
        ensureConnected();
        return work();
    } catch (const NoAnswer&) {
        throw;
    } catch (const RetryBatch&) {
        throw;
    } catch (const StoreError&) {
        // A connection made before this call that broke in it most likely died with a database
        // restart that left no word: one more go on a fresh connection. Everything sent here may
        // safely run twice (a batch stores an equal score again as no change).
        const bool broken = !conn_ || PQstatus(conn_) != CONNECTION_OK;
        if (!broken || connectedAt_ >= callStart) {
            throw;
        }
        dropConnection();
        lastAttempt_ = {};
        ensureConnected();
        return work();
    }
}

PostgresStore::Result PostgresStore::finish(const char* what, Clock::time_point until) {
    flushPipeline(until);
    std::optional<Result> last;
    std::optional<Result> error;
    while (PGresult* next = nextResult(until)) {
        Result result(next);
        const auto status = result.status();
        const bool done = status == PGRES_COPY_IN || status == PGRES_COPY_OUT;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && !done && !error) {
            error.emplace(std::move(result));
        } else {
            last.emplace(std::move(result));
        }
        if (done) {
            break;
        }
    }
    if (error) {
        fail(what, error->get());
    }
    if (!last) {
        fail(what);
    }
    return std::move(*last);
}

PostgresStore::Result PostgresStore::exec(const char* sql, std::optional<Clock::time_point> until) {
    if (!PQsendQuery(conn_, sql)) {
        fail("PostgreSQL");
    }
    return finish("PostgreSQL", until.value_or(Clock::now() + timeouts_.answer));
}

PostgresStore::Result PostgresStore::execPrepared(const char* name,
                                                  std::span<const std::string_view> params) {
    Params p;
    for (std::string_view value : params) {
        p.bytes(value);
    }
    if (!PQsendQueryPrepared(conn_, name, p.count(), p.pointers(), p.lengths(), p.formats(), 1)) {
        fail(name);
    }
    return finish(name, Clock::now() + timeouts_.answer);
}

void PostgresStore::createSchema(Clock::time_point until) {
    // On any failure the caller drops the connection, which ends the transaction with it.
    exec("BEGIN", until);
    exec((std::string("SELECT pg_advisory_xact_lock(") + kSchemaLockKey + ")").c_str(), until);
    exec("CREATE TABLE IF NOT EXISTS meta(key text PRIMARY KEY, value bigint NOT NULL)", until);
    const Result version = exec("SELECT value FROM meta WHERE key = 'schema_version'", until);
    const std::int64_t found = PQntuples(version.get()) ? std::stoll(PQgetvalue(version.get(), 0, 0)) : 0;
    if (found > kSchemaVersion) {
        throw StoreError("the database's tables are newer (version " + std::to_string(found) +
                         ") than this tolvex-scores knows (" + std::to_string(kSchemaVersion) + ")");
    }
    if (found < 1) {
        exec(kCreateSchema, until);
    }
    // Later versions add their steps here, each from the one before.
    if (found < 2) {
        exec(kProofSchema, until);
    }
    exec(("INSERT INTO meta(key, value) VALUES('schema_version', " + std::to_string(kSchemaVersion) +
          ") ON CONFLICT (key) DO UPDATE SET value = excluded.value")
             .c_str(),
         until);
    exec("COMMIT", until);
}

void PostgresStore::prepareAll(Clock::time_point until) {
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
    // The same upsert, applied only when it consumes an unconsumed proof of the device's exact score
    // (the first one; another batch's lock on one is skipped, never waited on).
    const std::string upsertProven =
        std::string(
            "WITH proof AS (UPDATE proofs SET consumed = true WHERE ticket = (SELECT ticket FROM proofs "
            "WHERE device_id = $1 AND score = $2 AND NOT consumed LIMIT 1 FOR UPDATE SKIP LOCKED) "
            "RETURNING 1) "
            "INSERT INTO players AS p (device_id, score, seq, player_name, country, os, application, "
            "reached_at_ms) SELECT $1, $2, currval('player_seq') * ") +
        std::to_string(kTicketPlaces) + " + $8, $3, $4, $5, $6, $7 FROM proof" + kUpsertTail +
        " RETURNING seq";
    const Oid ticketTypes[] = {kByteaOid, kInt8Oid, kByteaOid, kByteaOid, kInt8Oid};
    const Oid redeemTypes[] = {kByteaOid, kByteaOid, kInt8Oid, kByteaOid, kInt8Oid};
    const Oid bytesAndNumber[] = {kByteaOid, kInt8Oid};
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
        {"upsert_proven", upsertProven, 8, upsertTypes},
        {"add_ticket",
         "INSERT INTO tickets(id, seed, device_id, version, expires_at) VALUES (convert_from($1, 'UTF8'), "
         "$2, $3, "
         "$4, $5)",
         5, ticketTypes},
        {"find_ticket",
         "SELECT seed, device_id, version, expires_at, used::int::int8 FROM tickets WHERE id = "
         "convert_from($1, "
         "'UTF8')",
         1, oneBytes},
        // One statement, so the ticket is used exactly when its proof is kept.
        {"redeem",
         "WITH used AS (UPDATE tickets SET used = true WHERE id = convert_from($1, 'UTF8') AND NOT used "
         "RETURNING id) INSERT INTO proofs(ticket, device_id, score, record, verified_at_ms) "
         "SELECT id, $2, $3, $4, $5 FROM used RETURNING ticket",
         5, redeemTypes},
        {"proof_of", "SELECT device_id, score, record FROM proofs WHERE ticket = convert_from($1, 'UTF8')", 1,
         oneBytes},
        {"proven_record",
         "SELECT record FROM proofs WHERE device_id = $1 AND score = $2 ORDER BY verified_at_ms DESC LIMIT 1",
         2, bytesAndNumber},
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
        // A real commit, for telling whether the database can store now (a full disk refuses it).
        {"probe",
         "INSERT INTO meta(key, value) VALUES('write_probe', 0) ON CONFLICT (key) DO UPDATE SET value = "
         "meta.value + 1",
         0, nullptr},
    };
    for (const Statement& s : statements) {
        if (!PQsendPrepare(conn_, s.name, s.sql.c_str(), s.params, s.types)) {
            fail(std::string("prepare ") + s.name);
        }
        finish(s.name, until);
    }
    // Needs its temporary table, so it is sent when an import runs (it carries no values).
    importSql_ = import;
}

void PostgresStore::flushPipeline(Clock::time_point until) {
    for (;;) {
        const int flushed = PQflush(conn_);
        if (flushed == 0) {
            return;
        }
        if (flushed < 0) {
            fail("send to PostgreSQL");
        }
        // While our requests go out its answers come back; read them too, or both sides could wait.
        if (!waitSocket(POLLIN | POLLOUT, until)) {
            dropConnection();
            throw NoAnswer("PostgreSQL does not take requests");
        }
        if (!PQconsumeInput(conn_)) {
            fail("read from PostgreSQL");
        }
    }
}

PGresult* PostgresStore::nextResult(Clock::time_point until) {
    while (PQisBusy(conn_)) {
        if (!waitSocket(POLLIN, until)) {
            dropConnection();
            throw NoAnswer(
                "PostgreSQL does not answer within " +
                std::to_string(
                    std::chrono::duration_cast<std::chrono::milliseconds>(timeouts_.answer).count()) +
                " ms");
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
            return onLiveConnection([&] { return tryBatch(batch); });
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
    // One deadline for the whole round trip, however the time is spent in it.
    const auto until = Clock::now() + timeouts_.answer;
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
            send(proofsRequired_ ? "upsert_proven" : "upsert", p);
        }
        send("commit", none);
        // Right after the commit, in the same round trip: the board as every instance now sees it.
        Params top;
        top.number(static_cast<std::int64_t>(kBoardSize));
        send("top", top);
        if (!PQpipelineSync(conn_)) {
            fail("pipeline sync");
        }
        flushPipeline(until);

        // One query's outcome; each is followed by a null that ends it.
        const auto take = [&]() {
            Result result(nextResult(until));
            if (PGresult* extra = nextResult(until)) {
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
        const Result sync(nextResult(until));
        if (sync.status() != PGRES_PIPELINE_SYNC) {
            fail("pipeline end", sync.get());
        }
        if (PQexitPipelineMode(conn_) != 1) {
            fail("pipeline exit");
        }
    } catch (...) {
        dropConnection();
        throw;
    }
    if (firstError || !committed) {
        if (PQtransactionStatus(conn_) != PQTRANS_IDLE) {
            try {
                exec("ROLLBACK");
            } catch (const StoreError&) {
                dropConnection();
            }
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
    return onLiveConnection([&] {
        Params p;
        p.number(static_cast<std::int64_t>(count));
        if (!PQsendQueryPrepared(conn_, "top", p.count(), p.pointers(), p.lengths(), p.formats(), 1)) {
            fail("load board");
        }
        const Result result = finish("load board", Clock::now() + timeouts_.answer);
        return readBoard(result.get());
    });
}

std::optional<StoredPlayer> PostgresStore::findPlayer(std::string_view deviceId) {
    const std::string_view params[] = {deviceId};
    const Result result = onLiveConnection([&] { return execPrepared("find", params); });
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
    const Result result = onLiveConnection([&] { return execPrepared("count", {}); });
    return readNumber(result.get(), 0, 0);
}

bool PostgresStore::removePlayer(std::string_view deviceId) {
    const std::string_view params[] = {deviceId};
    const Result result = onLiveConnection([&] { return execPrepared("remove", params); });
    return std::strcmp(PQcmdTuples(result.get()), "0") != 0;
}

bool PostgresStore::ping() {
    try {
        onLiveConnection([&] { return execPrepared("ping", {}); });
        return true;
    } catch (const StoreError&) {
        return false;
    }
}

bool PostgresStore::probeWrite() {
    try {
        onLiveConnection([&] { return execPrepared("probe", {}); });
        return true;
    } catch (const StoreError&) {
        return false;
    }
}

void PostgresStore::addTicket(const Ticket& ticket) {
    onLiveConnection([&] {
        Params p;
        p.bytes(ticket.id);
        p.number(static_cast<std::int64_t>(ticket.seed));
        p.bytes(ticket.deviceId);
        p.bytes(ticket.version);
        p.number(ticket.expiresAt);
        return sendPrepared("add_ticket", p.count(), p.pointers(), p.lengths(), p.formats());
    });
}

std::optional<Ticket> PostgresStore::findTicket(std::string_view id) {
    const std::string_view params[] = {id};
    const Result result = onLiveConnection([&] { return execPrepared("find_ticket", params); });
    if (PQntuples(result.get()) == 0) {
        return std::nullopt;
    }
    return Ticket{std::string(id),
                  static_cast<std::uint64_t>(readNumber(result.get(), 0, 0)),
                  readBytes(result.get(), 0, 1),
                  readBytes(result.get(), 0, 2),
                  readNumber(result.get(), 0, 3),
                  readNumber(result.get(), 0, 4) != 0};
}

bool PostgresStore::redeemTicket(const Proof& proof) {
    // Sent twice after a lost connection, the second finds the ticket used: the caller then looks
    // at whose proof redeemed it.
    const Result result = onLiveConnection([&] {
        Params p;
        p.bytes(proof.ticket);
        p.bytes(proof.deviceId);
        p.number(proof.score);
        p.bytes(proof.record);
        p.number(nowMs());
        return sendPrepared("redeem", p.count(), p.pointers(), p.lengths(), p.formats());
    });
    return PQntuples(result.get()) == 1;
}

std::optional<Proof> PostgresStore::proofOfTicket(std::string_view ticket) {
    const std::string_view params[] = {ticket};
    const Result result = onLiveConnection([&] { return execPrepared("proof_of", params); });
    if (PQntuples(result.get()) == 0) {
        return std::nullopt;
    }
    return Proof{std::string(ticket), readBytes(result.get(), 0, 0), readNumber(result.get(), 0, 1),
                 readBytes(result.get(), 0, 2)};
}

std::optional<std::string> PostgresStore::provenRecord(std::string_view deviceId, std::int64_t score) {
    const Result result = onLiveConnection([&] {
        Params p;
        p.bytes(deviceId);
        p.number(score);
        return sendPrepared("proven_record", p.count(), p.pointers(), p.lengths(), p.formats());
    });
    if (PQntuples(result.get()) == 0) {
        return std::nullopt;
    }
    return readBytes(result.get(), 0, 0);
}

PostgresStore::Result PostgresStore::sendPrepared(const char* name, int count, const char* const* values,
                                                  const int* lengths, const int* formats) {
    if (!PQsendQueryPrepared(conn_, name, count, values, lengths, formats, 1)) {
        fail(name);
    }
    return finish(name, Clock::now() + timeouts_.answer);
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

    // COPY and PQexec act in blocking fashion; the import is the only thing this connection does,
    // run by an operator who sees it wait, so its statements may take as long as they need.
    PQsetnonblocking(conn_, 0);
    const auto until = Clock::now() + std::chrono::hours(1);
    try {
        exec("BEGIN", until);
        exec("SET LOCAL statement_timeout = 0", until);
        exec("CREATE TEMPORARY TABLE incoming(ord bigint, device_id bytea, score bigint, player_name bytea, "
             "country bytea, os bytea, application bytea, reached_at_ms bigint) ON COMMIT DROP",
             until);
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
        exec("COMMIT", until);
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
