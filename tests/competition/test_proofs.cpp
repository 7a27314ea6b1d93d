/*
 * Follows a competition run against a local service whose pages can be set one by one: a ticket is
 * fetched, its seed lays the course, the record is posted as proof, the result follows and the
 * board is drawn. The last test goes the other way and plays a served record from a tapped board
 * row. Where the course without a ticket matters, a twin game with the same setup but no service
 * gives the measure. The tests set a page before the game asks for it, and read the requests only
 * after waiting for the exchange.
 */
#include "app/catalogue.h"
#include "competition/competition_support.h"
#include "competition/proofs.h"
#include "competition/score_exchange.h"
#include "replay/recorder.h"
#include "replay/run_record.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>

namespace tolvex::competition {
namespace {

using testing::awaitHttp;
using testing::GameHarness;
using testing::LoopbackHttpServer;

// 32 lower-case hex digits. The same digits in upper case, or fewer of them, are refused in
// TicketTest.
constexpr const char* kTicketId = "0123456789abcdef0123456789abcdef";
// This is 2^64 - 59. Doubles just below 2^64 lie 2048 apart, so a reader that went through a
// double would end up with another number and fail the comparisons.
constexpr std::uint64_t kTicketSeed = 18446744073709551557u; // beyond what a double holds
// Two rows, so that a tap on Ann must ask for rank 1 and a tap on Bo for rank 2.
constexpr const char* kBoard =
    R"({"scores":[{"playername":"Ann","country":"Norway","score":57},{"playername":"Bo","country":"Chad","score":3}],"pos":0})";

// Unix time in whole seconds, counted from now; a negative s gives a moment already past, as the
// expired ticket needs.
std::int64_t unixIn(std::chrono::seconds s) {
    return std::chrono::duration_cast<std::chrono::seconds>(
               (std::chrono::system_clock::now() + s).time_since_epoch())
        .count();
}

// The seed goes out as a quoted text and expires as a bare number, the forms readTicket() takes; a
// bare seed is refused.
std::string ticketAnswer(std::int64_t expires) {
    return std::string(R"({"ticket":")") + kTicketId + R"(","seed":")" + std::to_string(kTicketSeed) +
           R"(","expires":)" + std::to_string(expires) + "}";
}

// Unpacks in a single call into a buffer of 1 MiB. A longer record, or a stream broken off early,
// does not reach Z_STREAM_END and fails the test.
std::string gunzip(const std::string& packed) {
    z_stream z{};
    // 15 is zlib's largest window, and adding 16 makes it accept a gzip wrapper only, so a bare
    // zlib stream would fail.
    EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
    std::string out(1 << 20, '\0');
    // The cast only satisfies zlib's non-const pointer type; inflate() does not write to its
    // input.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END) << "a whole gzip stream";
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

// Matches a whole header line, name and value together, with upper and lower case as sent.
bool hasHeader(const LoopbackHttpServer::Request& r, const std::string& line) {
    return std::find(r.headerLines.begin(), r.headerLines.end(), line) != r.headerLines.end();
}

/// A score service on the loopback with the pages of proven runs: each page's answer can be set.
class ProvingService {
public:
    // The constructor's body runs after all members are built, so no request can arrive before the
    // table of answers is there.
    ProvingService() { server_.start(); }

    // Holds from the next request on, and adds the page if it has no entry yet. The handler takes
    // the same mutex, so a page can be changed while a game is running.
    void set(const std::string& page, int status, std::string body) {
        std::lock_guard lock(mutex_);
        answers_[page] = {status, std::move(body)};
    }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }
    std::vector<LoopbackHttpServer::Request> requests() const { return server_.requests(); }
    /// "POST /tickets", "GET /Vendrakoli.aspx", ... in the order they came.
    std::vector<std::string> sequence() const {
        std::vector<std::string> out;
        for (const auto& r : server_.requests()) {
            // Drops the query: "/runs/best?rank=1" becomes "/runs/best". Without a question mark
            // find() gives npos, and substr() keeps the whole target.
            out.push_back(r.method + " " + r.target.substr(0, r.target.find('?')));
        }
        return out;
    }

private:
    // The mutex and the answers are declared before server_, whose handler uses both, so they are
    // still there while the server is being destroyed.
    std::mutex mutex_;
    std::map<std::string, std::pair<int, std::string>> answers_{
        {"/tickets", {200, ticketAnswer(unixIn(std::chrono::hours(4)))}},
        {"/runs", {200, R"({"proven":true,"score":1})"}},
        {"/Vendrakoli.aspx", {200, kBoard}},
        {"/runs/best", {404, R"({"refused":"no-run"})"}},
    };
    LoopbackHttpServer server_{[this](const std::string& target) {
        std::lock_guard lock(mutex_);
        const auto page = target.substr(0, target.find('?'));
        LoopbackHttpServer::Response r;
        const auto it = answers_.find(page);
        r.status = it == answers_.end() ? 404 : it->second.first;
        r.body = it == answers_.end() ? "" : it->second.second;
        // A best run served with 200 is a record and goes out as plain text; its refusal is JSON,
        // like the other pages.
        r.contentType = page == "/runs/best" && r.status == 200 ? "text/plain" : "application/json";
        return r;
    }};
};

// Needs a game that has a recorder, since the pointer is followed without a check.
replay::Recorder& recorder(GameHarness& h) {
    return *replay::recorderOf(h.game());
}

// From the menu's mode selection into a competition run with a name and country stored, until the
// run has ended by itself (it is never touched) and the after-competition screen shows.
void playCompetitionFromSelection(GameHarness& h) {
    h.game().prefs.setString("username", "Tolvexer");
    h.game().prefs.setString("usercountry", "Norway");
    h.game().prefs.save();
    h.p().scenes().gotoScene("selectgame");
    // The ticket has to be in hand before the competition is tapped, or the run would start on the
    // game's own seed. For a game without a service, the wait ends with the failed exchange.
    ASSERT_TRUE(awaitHttp(h)) << "the ticket's answer came";
    h.frames(testing::kSettleFrames);
    h.tapOn(app::catalogue::buttons.worldcompetition);
    ASSERT_TRUE(h.runUntil([&] { return h.scene() == "afterworldcompetition"; }, 30 * 600))
        << "the competition run never ended";
    h.frames(testing::kSettleFrames);
}

TEST(TicketTest, OnlyAWholeTicketAnswerIsATicket) {
    const auto t = readTicket(ticketAnswer(1800000000));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->id, kTicketId);
    EXPECT_EQ(t->seed, kTicketSeed);
    EXPECT_EQ(t->expires, 1800000000);
    // Each body that is shaped like a ticket breaks one rule. 18446744073709551616 is 2^64, one
    // more than a 64-bit seed can hold, and must be refused instead of wrapping round to 0.
    for (const char* body : {
             "",
             "not json",
             R"({"ticket":"0123456789abcdef0123456789abcdef","seed":12,"expires":1})",   // seed not a text
             R"({"ticket":"0123456789ABCDEF0123456789ABCDEF","seed":"12","expires":1})", // upper-case
             R"({"ticket":"0123","seed":"12","expires":1})",
             R"({"ticket":"0123456789abcdef0123456789abcdef","seed":"-1","expires":1})",
             R"({"ticket":"0123456789abcdef0123456789abcdef","seed":"18446744073709551616","expires":1})",
             R"({"ticket":"0123456789abcdef0123456789abcdef","seed":"12"})",
             R"({"refused":"busy"})",
         }) {
        EXPECT_FALSE(readTicket(body)) << body;
    }
    // In a form a space becomes + and & becomes %26, so that an & in the device id does not begin
    // a new field.
    EXPECT_EQ(ticketForm("a b&c"), std::string("deviceid=a+b%26c&version=") + url_encode(gameVersion()));
}

// The whole way of a run played on a ticket: asked for on the mode selection, the course laid from
// the ticket's seed while the game's own generator draws as ever, the record sent (gzip) before the
// result, the result's query as ever, and a new ticket asked for once the first is spent.
TEST(ProofTest, ARunOnATicketIsProvenBeforeItsResultIsSent) {
    ProvingService service;
    GameHarness h(testing::scoreServiceAt(service.baseUrl(), 7));
    // Set up with the same 7 as the first game, so that the two can be compared draw for draw.
    GameHarness twin(testing::scoreServiceAt("http://127.0.0.1:1", 7)); // no service: no ticket
    playCompetitionFromSelection(h);
    playCompetitionFromSelection(twin);
    // Kept as a copy, to be held against the body that is posted after the next tap.
    const replay::RunRecord run = *recorder(h).current();
    EXPECT_EQ(run.start.seed, kTicketSeed) << "the course is the ticket's";
    EXPECT_NE(recorder(twin).current()->start.seed, kTicketSeed);
    // nextSeed() is itself a draw, so equal results mean that both generators stand at the same
    // point. A run on a ticket must therefore still make the draw whose seed it does not use.
    EXPECT_EQ(h.p().random.nextSeed(), twin.p().random.nextSeed())
        << "the game's generator made the same draws with a ticket as without";

    h.tapOn(app::catalogue::buttons.play);
    ASSERT_EQ(h.scene(), "stats");
    // Two waits, because the query is sent only after the proof has had its answer; after the
    // first wait it may not have been answered yet.
    ASSERT_TRUE(awaitHttp(h));
    ASSERT_TRUE(awaitHttp(h)) << "the query after the proof";
    // The indexes used below follow this order: 0 is the first ticket, 1 the proof, 2 the ticket
    // that replaces the spent one, 3 the result.
    EXPECT_EQ(service.sequence(), (std::vector<std::string>{"POST /tickets", "POST /runs", "POST /tickets",
                                                            "GET /Vendrakoli.aspx"}));
    const auto requests = service.requests();
    const std::string device = h.p().system().deviceId();
    EXPECT_EQ(requests[0].body, ticketForm(device));
    EXPECT_TRUE(hasHeader(requests[0], "Content-Type: application/x-www-form-urlencoded"));
    const auto& proof = requests[1];
    EXPECT_EQ(proof.target, "/runs?deviceid=" + url_encode(device) + "&ticket=" + kTicketId +
                                "&version=" + url_encode(gameVersion()));
    EXPECT_TRUE(hasHeader(proof, "Content-Encoding: gzip"));
    // Compared after unpacking, because the same record can be packed into different gzip bytes.
    EXPECT_EQ(gunzip(proof.body), replay::writeRecord(run)) << "the recorder's record, byte for byte";
    ScoreEntry entry{h.g().tempworldcompetitiontotalcoins, "Tolvexer", "Norway"};
    EXPECT_EQ(requests[3].target, std::string(kScorePage) + "?" + scoreQuery(entry, device));
    EXPECT_EQ(h.records().http, std::vector<std::string>{service.baseUrl() + requests[3].target})
        << "the dump's list of sent addresses holds the query alone, as ever";
    // Two requests for tickets and one proof. Posts have a list of their own, which is why the
    // list above holds one address.
    EXPECT_EQ(h.records().posts.size(), 3u);
    h.frames(testing::kSettleFrames);
    EXPECT_FALSE(h.find("Ann").empty()) << "the board is drawn";
    const nlohmann::json desk = dumpProofs(h.game());
    // The service gives out the same seed every time, so the fresh ticket shows by being held
    // while no ticket is marked as ridden.
    EXPECT_EQ(desk["held"]["seed"], std::to_string(kTicketSeed)) << "a fresh ticket is in hand";
    EXPECT_EQ(desk["ridden"], nullptr);
    EXPECT_EQ(desk["lastProof"], R"(200 {"proven":true,"score":1})");
}

// A ticket that does not come, or should not be used, leaves the run as it is without one: the
// course of the game's own draw, nothing sent but the query.
TEST(ProofTest, WithoutAUsableTicketTheRunIsPlayedAndSentAsEver) {
    // Ten minutes left is too little for a ticket to be used, while the four hours the service
    // gives by default are enough. The limit between them is not pinned down here.
    const struct Case {
        const char* what;
        int status;
        std::string body;
    } cases[] = {
        {"a ticket about to expire", 200, ticketAnswer(unixIn(std::chrono::minutes(10)))},
        {"an expired ticket", 200, ticketAnswer(unixIn(-std::chrono::hours(1)))},
        {"a refusal", 503, R"({"refused":"busy"})"},
        {"a service that hands out none", 404, ""},
        {"a damaged answer", 200, R"({"ticket":"0123","seed":"1","expires":1})"},
    };
    GameHarness twin(testing::scoreServiceAt("http://127.0.0.1:1", 3));
    playCompetitionFromSelection(twin);
    // The seed that this setup draws by itself. Every case below has to end on the same one,
    // whatever became of its ticket.
    const std::uint64_t drawn = recorder(twin).current()->start.seed;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProvingService service;
        service.set("/tickets", c.status, c.body);
        GameHarness h(testing::scoreServiceAt(service.baseUrl(), 3));
        playCompetitionFromSelection(h);
        EXPECT_EQ(recorder(h).current()->start.seed, drawn);
        h.tapOn(app::catalogue::buttons.play);
        ASSERT_TRUE(awaitHttp(h));
        // No proof is sent for a run without a ticket, and as no ticket was spent, no second one
        // is asked for.
        EXPECT_EQ(service.sequence(), (std::vector<std::string>{"POST /tickets", "GET /Vendrakoli.aspx"}));
    }
}

// A proof the service refuses, or cannot take, still lets the result go out: the board is shown.
TEST(ProofTest, ARefusedProofStillSendsTheResult) {
    ProvingService service;
    // Only the proof's page is changed. The ticket is still good, so the run is played on it and a
    // proof is really sent.
    service.set("/runs", 422, R"({"refused":"mismatch"})");
    GameHarness h(testing::scoreServiceAt(service.baseUrl(), 7));
    playCompetitionFromSelection(h);
    h.tapOn(app::catalogue::buttons.play);
    ASSERT_TRUE(awaitHttp(h));
    ASSERT_TRUE(awaitHttp(h));
    const auto seq = service.sequence();
    ASSERT_FALSE(seq.empty());
    EXPECT_EQ(seq.back(), "GET /Vendrakoli.aspx");
    // Exactly one: a refused proof is not sent again.
    EXPECT_EQ(std::count(seq.begin(), seq.end(), "POST /runs"), 1);
    h.frames(testing::kSettleFrames);
    EXPECT_FALSE(h.find("Ann").empty());
    const auto log = h.p().log.lines();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
        return l.find("The run's proof was not taken: 422") != std::string::npos;
    }));
}

// A board row's proven run plays in the game to its recorded end, and the same board comes back,
// drawn as it was and with nothing sent again; a row without a run says so in one small line.
TEST(WatchBestTest, ATappedRowPlaysItsRunAndTheBoardComesBack) {
    // A competition run recorded by another game, as the service keeps it.
    GameHarness player(testing::scoreServiceAt("http://127.0.0.1:1", 11));
    // Goes straight into the competition, past the mode selection where a ticket would be asked
    // for; only the record is needed.
    player.p().scenes().gotoScene("worldcompetition");
    ASSERT_TRUE(player.runUntil([&] { return player.scene() == "afterworldcompetition"; }, 30 * 600));
    const replay::RunRecord best = *recorder(player).current();

    ProvingService service;
    service.set("/runs/best", 200, replay::writeRecord(best));
    GameHarness h(testing::scoreServiceAt(service.baseUrl(), 5));
    h.p().scenes().gotoScene("mystats");
    ASSERT_TRUE(awaitHttp(h));
    h.frames(testing::kSettleFrames);
    // Taken after the settling frames, so that no fade is caught in the picture that the later
    // dump has to equal.
    const nlohmann::json before = h.dump();
    const std::string storeBefore = before["store"].dump();
    // Reads the data directory anew at each call, so that a recording written during the watch
    // would show as an additional path.
    const auto files = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::recursive_directory_iterator(h.dataDir())) {
            names.push_back(e.path().string());
        }
        return names;
    };
    const auto filesBefore = files();

    h.tapOn("Ann"); // row 1
    ASSERT_TRUE(awaitHttp(h));
    const auto seq = service.sequence();
    EXPECT_EQ(seq.back(), "GET /runs/best");
    EXPECT_EQ(service.requests().back().target, "/runs/best?rank=1");
    ASSERT_TRUE(h.runUntil([&] { return h.scene() == "worldcompetition"; }, 5)) << "the row's run plays";
    EXPECT_EQ(dumpProofs(h.game())["watching"]["outcome"], "playing");
    // The scene's name can change back while the fade is still running, so isChanging() has to be
    // false as well before the display can be compared.
    ASSERT_TRUE(h.runUntil([&] { return h.scene() == "mystats" && !h.p().scenes().isChanging(); }, 30 * 600))
        << "the board never came back";
    EXPECT_EQ(dumpProofs(h.game())["watched"], "matched") << "the run played to its recorded end";
    h.frames(testing::kSettleFrames);
    const nlohmann::json after = h.dump();
    EXPECT_EQ(after["display"], before["display"]) << "the same board, drawn as it was";
    // seq was taken after the request for the run, so equal sizes mean that not even the board was
    // asked for again.
    EXPECT_EQ(service.sequence().size(), seq.size()) << "nothing sent again";
    EXPECT_EQ(after["store"].dump(), storeBefore) << "watching stores nothing";
    EXPECT_EQ(files(), filesBefore) << "nor records anything";
    EXPECT_EQ(after["globals"]["tempworldcompetitiontotalcoins"],
              before["globals"]["tempworldcompetitiontotalcoins"]);

    // With a refusal the player stays on the board, and the small line is the only sign of it.
    service.set("/runs/best", 404, R"({"refused":"no-run"})");
    h.tapOn("Bo"); // row 2
    ASSERT_TRUE(awaitHttp(h));
    h.frames(2);
    EXPECT_EQ(service.requests().back().target, "/runs/best?rank=2");
    EXPECT_EQ(h.scene(), "mystats");
    EXPECT_EQ(h.find("This run cannot be watched").size(), 1u);

    // The player's own touch while a run is watched ends the watch.
    service.set("/runs/best", 200, replay::writeRecord(best));
    h.tapOn("Ann");
    ASSERT_TRUE(awaitHttp(h));
    ASSERT_TRUE(h.runUntil([&] { return h.scene() == "worldcompetition"; }, 5));
    // Lets the run get going, so that the touch falls in the middle of a watch.
    h.frames(30);
    h.tap(240, 200);
    // 60 is far less than the 30 * 600 allowed for a whole run, which ties the return to the
    // touch.
    ASSERT_TRUE(h.runUntil([&] { return h.scene() == "mystats" && !h.p().scenes().isChanging(); }, 60));
    // The run played to its end gave "matched". One broken off gives "stopped", but it too brings
    // the board back and leaves the store as it was.
    EXPECT_EQ(dumpProofs(h.game())["watched"], "stopped");
    EXPECT_EQ(h.dump()["store"].dump(), storeBefore);
    EXPECT_FALSE(h.find("Ann").empty());
}

} // namespace
} // namespace tolvex::competition
