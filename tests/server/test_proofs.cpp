/*
 * Checks how a score earns its place on the board: a ticket carrying a seed is issued or planted,
 * a recorded run on that seed is posted to /runs and replayed, the result is stored as a proof,
 * and a score query then ranks by using up that proof. The order is fixed: ticket, proof, query.
 * The service tests drive real server processes over loopback HTTP, with a second store handle on
 * the same database for planting tickets. Golden run files supply the valid records, and most
 * forgeries are edits of them. The later tests take the store, its migrations, the replay, the
 * thread pool and the parsers one at a time.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <latch>
#include <memory>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "replay/run_record.h"
#include "scores/postgres_store.h"
#include "scores/proof_request.h"
#include "scores/sqlite_store.h"
#include "scores/verifier_pool.h"
#include "support/loopback_client.h"
#include "support/postgres_cluster.h"
#include "support/service_process.h"
#include "support/store_backends.h"
#include "support/temp_dir.h"
#include "verify/verify.h"

namespace tolvex::scores {
namespace {

using testing::LoopbackClient;
using testing::runnerSubmission;
using testing::ServiceProcess;
using testing::StoreKind;
using namespace std::chrono_literals;

// Default version for both planted tickets and posted proofs, which must agree or the proof is
// refused as "other-version". The ticket request bodies below spell out 1.0.0 themselves, so
// change them together with this.
constexpr const char* kVersion = "1.0.0";

// Binary mode keeps the bytes as they are on disk, which matters because the service must later
// hand back exactly this text. A file that cannot be opened yields an empty string, not an error
// here.
std::string golden(const std::string& name) {
    std::ifstream in(std::string(TOLVEX_GOLDEN_RUNS) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Dereferences the result unchecked, so the text must be a valid record; use it on golden runs,
// not on forgeries.
replay::RunRecord parsed(const std::string& text) {
    return *replay::readRecord(text).record;
}

// Parses, changes and writes the record again, so a forgery stays well formed. That is why such
// forgeries are refused for what the replay finds ("mismatch") and not as "damaged".
std::string edited(const std::string& text, const std::function<void(replay::RunRecord&)>& edit) {
    replay::RunRecord record = parsed(text);
    edit(record);
    return replay::writeRecord(record);
}

// Whole seconds since the epoch, the unit in which ticket expiry is kept.
std::int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Content-Length comes from the body's size, so a gzip body with zero bytes in it goes through
// whole. Every extra header must bring its own line ending, because the blank line that closes the
// head follows directly.
std::string post(const std::string& target, std::string_view body, const std::string& headers = {}) {
    return "POST " + target +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
           headers + "\r\n" + std::string(body);
}

// Nothing is percent-encoded here, so pass only characters that may stand in a URL query as they
// are.
std::string proofTarget(const std::string& device, const std::string& ticket, const std::string& version) {
    return "/runs?deviceid=" + device + "&ticket=" + ticket + "&version=" + version;
}

// One request on a connection of its own: a refused body closes it.
std::optional<testing::HttpAnswer> ask(std::uint16_t port, const std::string& request) {
    LoopbackClient client(port);
    client.send(request);
    return client.receive(10s);
}

// A real tolvex-scores on either store, ranking only proven scores. Tickets of known seeds (those
// of the golden runs) are put in its store directly, as if it had issued them for those runs.
class ProvenServiceTest : public ::testing::TestWithParam<StoreKind> {
protected:
    // Without --accept-unproven the service ranks proven scores only. The planting handle is
    // opened once the service is listening, on the same database, so what it adds is visible to
    // the service.
    void SetUp() override {
        service_ = std::make_unique<ServiceProcess>(std::vector<std::string>{
            "--db", backend_->dbArg(), "--listen", "127.0.0.1:0", "--rate-limit", "0", "--verifiers", "2"});
        port_ = service_->waitUntilListening();
        ASSERT_NE(port_, 0) << service_->output();
        planter_ = backend_->open();
    }

    // A ticket lives four hours from its issue, so an expiry one hour ahead looks like one issued
    // three hours ago: old enough for the run to have been played, yet not expired. The default
    // argument is evaluated anew at each call, so it follows the clock.
    void plant(const std::string& id, const std::string& device, const std::string& version,
               std::uint64_t seed, std::int64_t expires = unixNow() + 3600) {
        planter_->addTicket(Ticket{id, seed, device, version, expires, false});
    }

    std::optional<testing::HttpAnswer> proof(const std::string& device, const std::string& ticket,
                                             const std::string& record,
                                             const std::string& version = kVersion) {
        return ask(port_, post(proofTarget(device, ticket, version), record));
    }

    // Sends the score the way the game does, separately from the proof. With no answer it records
    // a failure and returns a null JSON value, on which at() throws, so the calling test stops
    // there.
    nlohmann::json query(const std::string& device, std::int64_t score) {
        LoopbackClient client(port_);
        const auto answer = client.get(testing::gameTarget(runnerSubmission(device, score)));
        EXPECT_TRUE(answer && answer->status == 200);
        return answer ? nlohmann::json::parse(answer->body) : nlohmann::json();
    }

    std::string metrics() { return ask(port_, testing::getRequest("/metrics"))->body; }

    // Members are destroyed in reverse order of declaration: the planting handle first, then the
    // service process, and the backend last, so it outlives both of its users.
    std::unique_ptr<testing::StoreBackend> backend_ = testing::makeBackend(GetParam());
    std::unique_ptr<ServiceProcess> service_;
    std::uint16_t port_ = 0;
    std::unique_ptr<ScoreStore> planter_;
};

// Gives "" for a missing answer, an empty body, a body that is not a JSON object, or an object
// without the word. The forgeries expected to get 413 rely on this, since their expected reason is
// "".
std::string refusal(const std::optional<testing::HttpAnswer>& answer) {
    if (!answer || answer->body.empty() || answer->body[0] != '{') {
        return {};
    }
    return nlohmann::json::parse(answer->body).value("refused", std::string());
}

TEST_P(ProvenServiceTest, ARealRunRanksAndNoForgeryChangesTheBoard) {
    const std::string jumps = golden("competition-jumps.run");
    const std::string doubles = golden("competition-double-jumps.run");
    const std::uint64_t jumpsSeed = parsed(jumps).start.seed;
    const std::uint64_t doublesSeed = parsed(doubles).start.seed;

    // The proven run: its award ranks, once.
    plant("t-ann", "ann", kVersion, jumpsSeed);
    // The proof has to come before the score query: the query for 26 below finds this proof and
    // uses it up.
    const auto proven = proof("ann", "t-ann", jumps);
    ASSERT_TRUE(proven.has_value());
    EXPECT_EQ(proven->status, 200u) << proven->body;
    EXPECT_EQ(proven->body, R"({"proven":true,"score":26})");
    EXPECT_EQ(proven->header("cache-control"), "no-store");
    // Left without its closing brace so that a position can be appended. Parsing and dumping both
    // sides puts the keys in the same order, so the comparison does not depend on how the service
    // orders them.
    const std::string board = R"({"scores":[{"playername":"Runner ann","country":"Peru","score":26}])";
    EXPECT_EQ(query("ann", 26).dump(), nlohmann::json::parse(board + R"(,"pos":1})").dump());

    // A ticket the service issued itself, for a run on its own random seed.
    const auto issued = ask(port_, post("/tickets", "deviceid=eve&version=1.0.0",
                                        "Content-Type: application/x-www-form-urlencoded\r\n"));
    ASSERT_TRUE(issued.has_value());
    ASSERT_EQ(issued->status, 200u) << issued->body;
    const auto ticket = nlohmann::json::parse(issued->body);
    EXPECT_EQ(ticket.at("ticket").get<std::string>().size(), 32u);
    // The seed arrives as a JSON string, so it is compared as text. It has to differ from the
    // golden seed, because this ticket later serves the "other-seed" forgery.
    EXPECT_NE(ticket.at("seed").get<std::string>(), std::to_string(jumpsSeed));
    EXPECT_NEAR(ticket.at("expires").get<double>(), static_cast<double>(unixNow() + 4 * 3600), 60);

    // One attempt to cheat: what is posted, and the status and reason that must come back.
    struct Forgery {
        const char* what;
        std::string device, ticket, version, record;
        unsigned status;
        const char* reason; // the 422's word, or "" for another status
    };
    // The edits below start from the double-jump run, whose seed matches the planted tickets. Only
    // the claimed award changes here; the inputs still replay to the old one.
    const auto raised = edited(doubles, [](auto& r) { r.end.award += 100; });
    const auto removed = edited(doubles, [](auto& r) { r.inputs.resize(r.inputs.size() / 2); });
    // Each input comes 15 earlier relative to its neighbour, but not below zero, so the same
    // actions fall at other moments of the run.
    const auto moved = edited(doubles, [](auto& r) {
        for (auto& in : r.inputs) {
            in.after = std::max<std::int64_t>(0, in.after - 15);
        }
    });
    const auto added = edited(doubles, [](auto& r) {
        std::vector<replay::RecordedInput> twice;
        for (const auto& in : r.inputs) {
            twice.push_back(in);
            twice.push_back(in);
        }
        r.inputs = twice;
    });
    // Exactly one frame over the limit, counted from the record's own start frame. The answer is
    // 413 for size, not a 422 from a replay.
    const auto tooLong = edited(doubles, [](auto& r) { r.end.frame = r.start.frame + kMaxProofFrames + 1; });
    // "tolvex-run 1" is 12 characters, so replacing the first 12 changes only the format number
    // and leaves the rest of the record intact.
    std::string otherFormat = doubles;
    otherFormat.replace(0, 12, "tolvex-run 2");
    const std::string freeRun = golden("free-jumps.run");
    // From here each ticket is wrong in one respect only. The free run gets a ticket with its own
    // seed, so that its scene and not its seed is the reason for refusal.
    plant("t-free", "ann", kVersion, parsed(freeRun).start.seed);
    plant("t-carl", "carl", kVersion, doublesSeed);
    plant("t-old", "ann", "0.9.0", doublesSeed);
    plant("t-late", "ann", kVersion, doublesSeed, unixNow() - 1);
    // Issued a moment ago, for a run of twenty seconds.
    plant("t-soon", "ann", kVersion, doublesSeed, unixNow() + 4 * 3600);
    const std::vector<Forgery> forgeries = {
        {"the award raised", "ann", "t-1", kVersion, raised, 422, "mismatch"},
        {"inputs removed", "ann", "t-2", kVersion, removed, 422, "mismatch"},
        {"inputs moved", "ann", "t-3", kVersion, moved, 422, "mismatch"},
        {"inputs added", "ann", "t-4", kVersion, added, 422, "mismatch"},
        {"cut short", "ann", "t-5", kVersion, doubles.substr(0, doubles.size() / 2), 422, "damaged"},
        {"another format version", "ann", "t-6", kVersion, otherFormat, 422, "damaged"},
        {"longer than twenty minutes", "ann", "t-7", kVersion, tooLong, 413, ""},
        {"larger than a record", "ann", "t-8", kVersion, std::string(kMaxProofRecord + 1, 'x'), 413, ""},
        {"a record of another seed", "eve", ticket.at("ticket"), kVersion, jumps, 422, "other-seed"},
        {"a reused ticket", "ann", "t-ann", kVersion, doubles, 422, "used-ticket"},
        {"another device's ticket", "dave", "t-carl", kVersion, doubles, 422, "other-device"},
        {"an older version's ticket", "ann", "t-old", kVersion, doubles, 422, "other-version"},
        {"a free run", "ann", "t-free", kVersion, freeRun, 422, "not-competition"},
        {"no such ticket", "ann", "t-none", kVersion, doubles, 422, "unknown-ticket"},
        {"an expired ticket", "ann", "t-late", kVersion, doubles, 422, "expired-ticket"},
        {"sooner than the run lasts", "ann", "t-soon", kVersion, doubles, 422, "too-soon"},
    };
    // The forged records each get a fresh ticket with the right device, version and seed, so
    // nothing but the record can cause the refusal. A shared ticket would blur which check
    // answered.
    for (int i = 1; i <= 8; ++i) {
        plant("t-" + std::to_string(i), "ann", kVersion, doublesSeed);
    }
    // The query claims 40, more than the proven 26, so a forgery that slipped through would show
    // on the board. Ann keeps position 1 through her earlier proof, while eve and dave have no row
    // and get 0.
    for (const Forgery& f : forgeries) {
        SCOPED_TRACE(f.what);
        const auto answer = proof(f.device, f.ticket, f.record, f.version);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->status, f.status) << answer->body;
        EXPECT_EQ(refusal(answer), f.reason);
        // The forger then sends the query as the game would: nothing changes.
        EXPECT_EQ(query(f.device, 40).dump(),
                  nlohmann::json::parse(board + R"(,"pos":)" + (f.device == "ann" ? "1" : "0") + "}").dump());
    }
    // A query with no proof at all, and the proven score sent again: nothing more ranks.
    EXPECT_EQ(query("mallory", 999).at("pos"), 0);
    // The proof of 26 was used up by the first query. Position 1 is ann's standing best, and the
    // single row shows that repeating it adds no second entry.
    EXPECT_EQ(query("ann", 26).at("pos"), 1);
    EXPECT_EQ(query("ann", 26).at("scores").size(), 1u);

    // The very same proof again (compressed this time): the same answer, not verified twice.
    const auto again = ask(
        port_, post(proofTarget("ann", "t-ann", kVersion), gzipBytes(jumps), "Content-Encoding: gzip\r\n"));
    // A used ticket is not refused when it comes with the run it was redeemed for. The other
    // golden run on this same ticket got "used-ticket" above, while this one gets its old answer
    // back.
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->body, R"({"proven":true,"score":26})");
    const std::string counters = metrics();
    // The newline pins the number: without it, a count of 12 would match as well.
    EXPECT_NE(counters.find("tolvex_proofs_verified_total 1\n"), std::string::npos) << counters;
    // Only eve's ticket came through /tickets. The planted ones went straight into the store and
    // are not counted.
    EXPECT_NE(counters.find("tolvex_tickets_issued_total 1\n"), std::string::npos);
    EXPECT_NE(counters.find(R"(tolvex_proofs_refused_total{reason="mismatch"} 4)"), std::string::npos);
    EXPECT_NE(counters.find(R"(tolvex_proofs_refused_total{reason="damaged"} 2)"), std::string::npos);
    // Seven is the one proven run, the four mismatches and the two damaged records. The repeated
    // proof adds nothing.
    EXPECT_NE(counters.find("tolvex_proof_verification_seconds_count 7\n"), std::string::npos);

    // Watching the first row: the proven record as it was sent, plain or compressed.
    const auto best = ask(port_, testing::getRequest("/runs/best?rank=1"));
    ASSERT_TRUE(best.has_value());
    EXPECT_EQ(best->status, 200u);
    EXPECT_EQ(best->body, jumps);
    const auto packed =
        ask(port_, "GET /runs/best?rank=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: gzip\r\n\r\n");
    ASSERT_TRUE(packed.has_value());
    EXPECT_EQ(packed->header("content-encoding"), "gzip");
    EXPECT_EQ(inflateGzip(packed->body, kMaxProofRecord).bytes, jumps);
    // Ann is the only player on the board, so the second row does not exist.
    const auto none = ask(port_, testing::getRequest("/runs/best?rank=2"));
    EXPECT_EQ(none->status, 404u);
    EXPECT_EQ(refusal(none), "no-run");
}

// A missing version, a missing device, an empty device and an unknown field are each a 400. A body
// one byte over the limit is a 413 instead, and a GET is a 405.
TEST_P(ProvenServiceTest, TicketRequestsWantBothFields) {
    for (const char* body :
         {"deviceid=eve", "version=1.0.0", "deviceid=&version=1", "deviceid=a&version=1&x=2"}) {
        const auto answer = ask(port_, post("/tickets", body));
        ASSERT_TRUE(answer.has_value()) << body;
        EXPECT_EQ(answer->status, 400u) << body;
    }
    EXPECT_EQ(ask(port_, post("/tickets", std::string(kMaxTicketBody + 1, 'a')))->status, 413u);
    EXPECT_EQ(ask(port_, testing::getRequest("/tickets"))->status, 405u);
}

INSTANTIATE_TEST_SUITE_P(BothStores, ProvenServiceTest,
                         ::testing::Values(StoreKind::sqlite, StoreKind::postgres),
                         [](const auto& param) { return testing::kindName(param.param); });

// Two instances on one PostgreSQL, as behind a balancer: the ticket one issued is redeemed at the
// other, and the proven score ranks wherever the query lands.
TEST(ProvenInstancesTest, ATicketFromOneInstanceIsRedeemedAtAnother) {
    auto& cluster = testing::sharedCluster();
    const std::string uri = cluster.createDatabase("proven_instances");
    std::vector<std::unique_ptr<ServiceProcess>> instances;
    std::vector<std::uint16_t> ports;
    // Both processes are started before either is waited for, so they may set up the empty
    // database at the same time.
    for (int i = 0; i < 2; ++i) {
        instances.push_back(std::make_unique<ServiceProcess>(
            std::vector<std::string>{"--db", uri, "--listen", "127.0.0.1:0", "--rate-limit", "0"}));
    }
    for (auto& instance : instances) {
        ports.push_back(instance->waitUntilListening());
        ASSERT_NE(ports.back(), 0) << instance->output();
    }
    const auto issued = ask(ports[0], post("/tickets", "deviceid=ann&version=1.0.0"));
    ASSERT_TRUE(issued && issued->status == 200);
    const std::string id = nlohmann::json::parse(issued->body).at("ticket");
    // The run is the golden one: the ticket gets its seed, as if the run had been played on it (and
    // had taken its time).
    const std::string jumps = golden("competition-jumps.run");
    // The column is a signed 64-bit integer, so a seed with its top bit set is written as a
    // negative number: 18446744073709551557 becomes -59. Moving the expiry back 60 seconds makes
    // the ticket look a minute old, which avoids the "too-soon" refusal.
    cluster.run("proven_instances", "UPDATE tickets SET seed = " +
                                        std::to_string(static_cast<std::int64_t>(parsed(jumps).start.seed)) +
                                        ", expires_at = expires_at - 60 WHERE id = '" + id + "'");
    const auto atOther = ask(ports[1], post(proofTarget("ann", id, kVersion), jumps));
    ASSERT_TRUE(atOther.has_value());
    EXPECT_EQ(atOther->body, R"({"proven":true,"score":26})");
    // Sent again to the first: already proven there too, without a replay of its own.
    EXPECT_EQ(ask(ports[0], post(proofTarget("ann", id, kVersion), jumps))->body,
              R"({"proven":true,"score":26})");
    // Zero replays here shows that the first instance answered from the proof the second one had
    // stored in the shared database.
    EXPECT_NE(ask(ports[0], testing::getRequest("/metrics"))->body.find("tolvex_proofs_verified_total 0\n"),
              std::string::npos);
    LoopbackClient client(ports[0]);
    const auto ranked = client.get(testing::gameTarget(runnerSubmission("ann", 26)));
    ASSERT_TRUE(ranked.has_value());
    EXPECT_EQ(nlohmann::json::parse(ranked->body).at("pos"), 1);
    EXPECT_EQ(ask(ports[1], testing::getRequest("/runs/best?rank=1"))->body, jumps);
}

// Tickets and proofs in either store: a ticket is redeemed once, a proof ranks one query.
class ProofStoreTest : public ::testing::TestWithParam<StoreKind> {
protected:
    std::unique_ptr<testing::StoreBackend> backend_ = testing::makeBackend(GetParam());
};

TEST_P(ProofStoreTest, ATicketIsRedeemedOnceAndAProofRanksOneQuery) {
    auto store = backend_->open();
    // Seeds use all 64 bits.
    const Ticket ticket{"t1", 18'446'744'073'709'551'557ull, "ann", "1.0.0", 1'900'000'000, false};
    store->addTicket(ticket);
    const auto found = store->findTicket("t1");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->seed, ticket.seed);
    EXPECT_EQ(found->deviceId, "ann");
    EXPECT_EQ(found->version, "1.0.0");
    EXPECT_EQ(found->expiresAt, ticket.expiresAt);
    EXPECT_FALSE(found->used);
    EXPECT_FALSE(store->findTicket("t2").has_value());

    const Proof proof{"t1", "ann", 26, "the record\n"};
    EXPECT_TRUE(store->redeemTicket(proof));
    // The second redemption must fail and leave the first untouched; the checks below still find
    // the old record and score, not 99.
    EXPECT_FALSE(store->redeemTicket(Proof{"t1", "ann", 99, "another\n"}));
    EXPECT_TRUE(store->findTicket("t1")->used);
    EXPECT_EQ(store->proofOfTicket("t1")->record, "the record\n");
    EXPECT_EQ(store->proofOfTicket("t1")->score, 26);

    // From here a submission is accepted only if an unused proof of exactly that device and score
    // exists.
    store->requireProofs(true);
    const Submission ann{"tolvex", 26, "Ann", "ann", "Peru", "iOS"};
    const Submission other{"tolvex", 25, "Ann", "ann", "Peru", "iOS"};
    // Results stand in the order of the submissions. 25 has no proof, the first 26 uses the proof
    // up, and the second 26 finds it gone, even though all three are in one batch.
    const auto first = store->applyBatch(std::vector<Submission>{other, ann, ann});
    EXPECT_FALSE(first[0].has_value()) << "no proof of that score";
    EXPECT_TRUE(first[1].has_value());
    EXPECT_FALSE(first[2].has_value()) << "the proof was consumed";
    EXPECT_EQ(store->provenRecord("ann", 26), "the record\n");
    EXPECT_FALSE(store->provenRecord("ann", 25).has_value());

    // A store reopened keeps them all.
    store.reset();
    // The old handle was reset first. Assigning directly would open the new store while the old
    // one was still alive, and would not show that the data survives closing.
    store = backend_->open();
    EXPECT_TRUE(store->findTicket("t1")->used);
    EXPECT_EQ(store->findPlayer("ann")->best.score, 26);
}

INSTANTIATE_TEST_SUITE_P(BothStores, ProofStoreTest,
                         ::testing::Values(StoreKind::sqlite, StoreKind::postgres),
                         [](const auto& param) { return testing::kindName(param.param); });

// A board kept before tickets existed opens with its players and takes tickets from then on.
TEST(ProofStoreMigration, AnOlderSqliteFileKeepsItsPlayers) {
    tolvex::testing::TempDir dir;
    const auto file = dir.path() / "old.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(db,
                     "CREATE TABLE players(device_id TEXT PRIMARY KEY NOT NULL, score INTEGER NOT NULL, "
                     "seq INTEGER NOT NULL, player_name TEXT NOT NULL, country TEXT NOT NULL, os TEXT NOT "
                     "NULL, application TEXT NOT NULL, reached_at_ms INTEGER NOT NULL) WITHOUT ROWID;"
                     "CREATE TABLE meta(key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL) WITHOUT ROWID;"
                     "INSERT INTO meta VALUES('next_seq', 2);"
                     "INSERT INTO players VALUES('old', 70, 1, 'Old', 'Chile', 'iOS', 'tolvex', 0);",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
    // Opening the store is what brings the old file up to date: it has no tickets table until now.
    // The handle used to build it is closed beforehand.
    SqliteStore store(file);
    EXPECT_EQ(store.findPlayer("old")->best.score, 70);
    store.addTicket(Ticket{"t", 1, "old", "1.0.0", 1, false});
    // The expiry of 1 is long past, yet the ticket is found: the lookup itself does not filter by
    // expiry.
    EXPECT_TRUE(store.findTicket("t").has_value());
}

TEST(ProofStoreMigration, AnOlderPostgresDatabaseKeepsItsPlayers) {
    auto& cluster = testing::sharedCluster();
    const std::string uri = cluster.createDatabase("proof_migration");
    cluster.run(
        "proof_migration",
        "CREATE TABLE meta(key text PRIMARY KEY, value bigint NOT NULL);"
        "INSERT INTO meta VALUES('schema_version', 1);"
        "CREATE TABLE players(device_id bytea PRIMARY KEY, score bigint NOT NULL, seq bigint NOT NULL, "
        "player_name bytea NOT NULL, country bytea NOT NULL, os bytea NOT NULL, application bytea NOT NULL, "
        "reached_at_ms bigint NOT NULL);"
        "CREATE SEQUENCE player_seq; CREATE INDEX players_rank ON players(score DESC, seq);"
        "INSERT INTO players VALUES('old', 70, 1, 'Old', 'Chile', 'iOS', 'tolvex', 0);");
    // The database says schema version 1 and has no tickets table, so the constructor must add
    // what is missing and keep the existing row.
    PostgresStore store(uri);
    EXPECT_EQ(store.findPlayer("old")->best.score, 70);
    store.addTicket(Ticket{"t", 1, "old", "1.0.0", 1, false});
    EXPECT_TRUE(store.findTicket("t").has_value());
}

// Verifications on several threads at once, as the service's pool runs them, share nothing: each
// ends as it does alone (this suite also runs under ThreadSanitizer).
TEST(ProofVerifyTest, SeveralThreadsVerifyAtOnce) {
    const std::string good = golden("competition-jumps.run");
    replay::RunRecord edited = parsed(good);
    // Dropping the fourth input leaves a well-formed record whose replay no longer gives the
    // stated result.
    edited.inputs.erase(edited.inputs.begin() + 3);
    const std::string bad = replay::writeRecord(edited);
    std::vector<std::thread> threads;
    // Sized before the threads start, and each thread writes only its own int, so no lock is
    // needed. A vector of bool would pack neighbours into shared bytes and race.
    std::vector<int> matched(8, 0);
    for (std::size_t t = 0; t < matched.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 4; ++i) {
                // Threads with even and odd numbers start on opposite records and alternate, so
                // good and bad runs overlap. Each thread does two of each and scores 4 when every
                // verdict is right.
                const bool wantMatch = (t + static_cast<std::size_t>(i)) % 2 == 0;
                const replay::Verdict v = replay::verify(wantMatch ? good : bad);
                matched[t] += (v.kind == replay::Verdict::Kind::Matched) == wantMatch ? 1 : 0;
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(matched, std::vector<int>(8, 4));
}

// A full pool refuses at once: the caller answers busy and keeps nothing.
TEST(VerifierPoolTest, AFullPoolRefusesAtOnce) {
    // One worker and one waiting place.
    VerifierPool pool(1, 1);
    std::latch release(1);
    std::latch started(1);
    EXPECT_TRUE(pool.tryRun([&] {
        started.count_down();
        release.wait();
    }));
    // Waits until the first job is really running. Otherwise it could still hold the waiting
    // place, and the next tryRun would be refused by chance.
    started.wait();
    EXPECT_TRUE(pool.tryRun([] {})) << "one may wait";
    EXPECT_FALSE(pool.tryRun([] {})) << "full";
    // Lets the blocked job finish before the pool is stopped.
    release.count_down();
    pool.stop();
    EXPECT_FALSE(pool.tryRun([] {})) << "stopped";
}

TEST(ProofRequestTest, QueriesFormsBodiesAndRecordHeads) {
    EXPECT_EQ(parseProofQuery("deviceid=a%20b&ticket=t&version=1.0.0").value->deviceId, "a b");
    // In turn: an empty query, a missing version, a field given twice, an unknown field, and a
    // broken percent escape.
    for (const char* bad : {"", "deviceid=a&ticket=t", "deviceid=a&ticket=t&version=1&version=2",
                            "deviceid=a&ticket=t&version=1&x=y", "deviceid=a&ticket=%zz&version=1"}) {
        EXPECT_FALSE(parseProofQuery(bad).value.has_value()) << bad;
    }
    EXPECT_EQ(parseTicketForm("version=1.0.0&deviceid=d").value->version, "1.0.0");

    const std::string record = golden("competition-jumps.run");
    const std::string packed = gzipBytes(record);
    EXPECT_LT(packed.size(), record.size());
    EXPECT_EQ(inflateGzip(packed, kMaxProofRecord).bytes, record);
    // A limit one byte below the real size reports tooLarge, which the service needs to tell apart
    // from broken data.
    EXPECT_TRUE(inflateGzip(packed, record.size() - 1).tooLarge);
    // The last four bytes of a gzip stream hold the length of the original data. The compressed
    // data itself is still complete, so this passes only if the end of the stream is checked too.
    EXPECT_FALSE(inflateGzip(packed.substr(0, packed.size() - 4), kMaxProofRecord).bytes) << "cut short";
    EXPECT_FALSE(inflateGzip(packed + "x", kMaxProofRecord).bytes) << "something after it";
    EXPECT_FALSE(inflateGzip(record, kMaxProofRecord).bytes) << "not gzip";

    const auto head = readRecordHead(record);
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(head->scene, "worldcompetition");
    EXPECT_EQ(head->seed, parsed(record).start.seed);
    EXPECT_FALSE(readRecordHead("tolvex-run 1\nseed 1\nscene play\n"));
    EXPECT_EQ(readRecordFrames(record), 376);
    // Losing a single character at the end is enough to give no frame count at all, not a wrong
    // one.
    EXPECT_FALSE(readRecordFrames(record.substr(0, record.size() - 1)));
}

} // namespace
} // namespace tolvex::scores
