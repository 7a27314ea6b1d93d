/*
 * Obtains a ticket for a competition run, sends the finished run's record to the service, and
 * plays the run behind a board row inside the game. A ticket goes from held_ to ridden_ when a run
 * takes its seed, and leaves ridden_ when the proof is sent, whose answer prompts a request for
 * the next. A watch goes from watchRow to startWatching to comeBack, and ends when the board
 * collects its answer through returningTo. Requests are answered later, so each callback checks
 * alive_ before it touches the desk.
 */
#include "competition/proofs.h"

#include "competition/score_exchange.h"
#include "platform/engine/json.h"
#include "platform/engine/number.h"
#include "replay/recorder.h"
#include "replay/run_record.h"
#include "replay/watch.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace tolvex::competition {

namespace {

// The service refuses a record longer than this unread: such a run is not sent at all.
constexpr std::int64_t kLongestProvenRun = 36000;

// An empty text passes too; readTicket rules that out with its length check.
bool lowerHex(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Wall-clock time, because a ticket's expiry is given in Unix seconds; a steady clock could not be
// compared with it.
std::int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

const char* gameVersion() {
    return TOLVEX_VERSION;
}

// The body comes from the network, so its size, nesting, fields and types are checked before a
// value is read. The seed goes through the number parser over the full 64-bit range, up to
// 18446744073709551615, and one bad field rejects the whole ticket.
std::optional<Ticket> readTicket(std::string_view body) {
    const auto parsed = platform::parseJson(body, {.maxBytes = 4096, .maxDepth = 4});
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    const nlohmann::json& j = *parsed;
    const auto id = j.find("ticket");
    const auto seed = j.find("seed");
    const auto expires = j.find("expires");
    if (id == j.end() || seed == j.end() || expires == j.end() || !id->is_string() || !seed->is_string() ||
        !expires->is_number_integer()) {
        return std::nullopt;
    }
    Ticket t;
    t.id = id->get<std::string>();
    const auto n = platform::parseNumber<std::uint64_t>(seed->get<std::string>(), 0,
                                                        std::numeric_limits<std::uint64_t>::max());
    if (t.id.size() != 32 || !lowerHex(t.id) || !n) {
        return std::nullopt;
    }
    t.seed = *n;
    t.expires = expires->get<std::int64_t>();
    return t;
}

std::string ticketForm(const std::string& deviceId) {
    return "deviceid=" + url_encode(deviceId) + "&version=" + url_encode(gameVersion());
}

// The identifying values travel in the query because the request body is the run's record itself.
std::string proofUrl(const std::string& baseUrl, const std::string& deviceId, const std::string& ticket) {
    return baseUrl + kRunsPage + "?deviceid=" + url_encode(deviceId) + "&ticket=" + url_encode(ticket) +
           "&version=" + url_encode(gameVersion());
}

// The rank is plain digits and needs no encoding: rank 3 adds "?rank=3" to the page.
std::string bestRunUrl(const std::string& baseUrl, std::int64_t rank) {
    return baseUrl + kBestRunPage + "?rank=" + std::to_string(rank);
}

std::optional<std::string> gzipped(std::string_view data) {
    z_stream z{};
    // 15 window bits, and 16 more for a gzip header and trailer in place of zlib's.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return std::nullopt;
    }
    // The buffer is sized for the worst case up front, so a single deflate call with Z_FINISH can
    // take all the input; the text is then cut to the bytes really written.
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    // Anything but Z_STREAM_END means the member is incomplete, so no partial data is handed back.
    if (rc != Z_STREAM_END) {
        return std::nullopt;
    }
    return out;
}

ProofDesk::ProofDesk(app::Game& game) : game_(game) {}

ProofDesk::~ProofDesk() {
    auto& p = game_.platform;
    // An id of 0 means not registered. comeBack zeroes the ids it removes, so only hooks of a
    // watch still under way are left to remove here.
    for (const platform::ListenerId id : {beforeFeed_, afterFeed_}) {
        if (id != 0) {
            p.frameEnds.remove(id);
        }
    }
    if (inputListener_ != 0) {
        p.inputs.remove(inputListener_);
    }
}

// The margin is 1500 seconds: a ticket expiring at 10000 is still fresh at 8500 and no longer at
// 8501.
bool ProofDesk::fresh(const Ticket& t) const {
    return t.expires - unixNow() >= kTicketMarginSeconds;
}

void ProofDesk::askForTicket() {
    if (asking_ || (held_ && fresh(*held_))) {
        return;
    }
    // Whatever is still held here is too old to ride, so it goes before the new request; if that
    // fails, no ticket is in hand.
    held_.reset();
    asking_ = true;
    auto& p = game_.platform;
    platform::HttpRequest rq{
        .method = "POST",
        .url = game_.config.scoreBaseUrl + kTicketPage,
        .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
        .body = ticketForm(p.system().deviceId()),
        .timeout = kTicketWait,
    };
    std::weak_ptr<int> alive = alive_;
    p.http().send(std::move(rq), [this, alive](const platform::HttpResult& r) {
        if (alive.expired()) {
            return;
        }
        asking_ = false;
        // No ticket (no network, a service that takes no proofs, a refusal): the next run is
        // played and sent as ever.
        if (!r.networkError && r.status == 200) {
            held_ = readTicket(r.body);
        }
    });
}

// Without a seed from here the run is not tied to a ticket. Runs of other scenes leave the held
// ticket for a later competition run.
std::optional<std::uint64_t> ProofDesk::seedFor(const app::RunStart& start) {
    if (start.scene != "worldcompetition" || !held_ || !fresh(*held_)) {
        return std::nullopt;
    }
    ridden_ = std::move(held_);
    // A moved-from optional still counts as holding a value, so it must be emptied or the same
    // ticket would look available again.
    held_.reset();
    return ridden_->seed;
}

void ProofDesk::proveLastRun(std::function<void()> then) {
    replay::Recorder* recorder = replay::recorderOf(game_);
    // A record still being written has no final end, so it is treated as no run at all.
    const replay::RunRecord* run =
        recorder != nullptr && !recorder->running() ? recorder->current() : nullptr;
    // The seed comparison ties the record to this ticket: a later run on another course must not
    // be sent under it. Runs that were left or never finished are not proven either. A run from
    // frame 100 to 36100 spans exactly 36000 frames and is still sent; one frame more is not.
    if (!ridden_ || run == nullptr || run->start.scene != "worldcompetition" ||
        run->start.seed != ridden_->seed || run->end.kind == app::RunEndKind::Left ||
        run->end.kind == app::RunEndKind::Unfinished ||
        run->end.frame - run->start.frame > kLongestProvenRun) {
        then();
        return;
    }
    // The ticket is taken out before the request goes, so a second call meanwhile finds none and
    // runs its continuation at once instead of sending the proof twice.
    const Ticket ticket = std::move(*ridden_);
    ridden_.reset();
    auto& p = game_.platform;
    const std::string text = replay::writeRecord(*run);
    platform::HttpRequest rq{
        .method = "POST",
        .url = proofUrl(game_.config.scoreBaseUrl, p.system().deviceId(), ticket.id),
        .headers = {{"Content-Type", "text/plain"}},
        .timeout = kProofWait,
    };
    // Compression only saves traffic: if it fails, the same record goes as plain text without the
    // encoding header.
    if (auto packed = gzipped(text)) {
        rq.headers.emplace_back("Content-Encoding", "gzip");
        rq.body = std::move(*packed);
    } else {
        rq.body = text;
    }
    std::weak_ptr<int> alive = alive_;
    p.http().send(std::move(rq), [this, alive, then = std::move(then)](const platform::HttpResult& r) {
        if (!alive.expired()) {
            lastProof_ = r.networkError ? "failed: " + r.error : std::to_string(r.status) + " " + r.body;
            if (r.networkError || r.status != 200) {
                game_.platform.log.line("The run's proof was not taken: " + lastProof_);
            }
            // The ticket is spent: the next competition run needs a new one.
            askForTicket();
        }
        // Runs whether the proof was accepted, refused or failed, and even when the desk is gone,
        // so the score is not held back by its proof. It stands outside the alive check because it
        // does not use the desk.
        then();
    });
}

void ProofDesk::watchRow(const std::string& board, std::int64_t rank, std::string answer,
                         std::function<void(const std::string& why)> cannot) {
    // One watch at a time. A tap turned away here is dropped silently, without calling cannot.
    if (fetching_ || watched_ || replay::recorderOf(game_) == nullptr) {
        return;
    }
    fetching_ = true;
    auto& p = game_.platform;
    platform::HttpRequest rq{.url = bestRunUrl(game_.config.scoreBaseUrl, rank), .timeout = kBestRunWait};
    rq.acceptGzip = true;
    std::weak_ptr<int> alive = alive_;
    p.http().send(std::move(rq), [this, alive, board, answer = std::move(answer),
                                  cannot = std::move(cannot)](const platform::HttpResult& r) {
        if (alive.expired()) {
            return;
        }
        // Cleared before the checks below, so leaving the board while the run is on its way does
        // not block later rows.
        fetching_ = false;
        std::string why;
        replay::RecordRead read;
        if (r.networkError) {
            why = "no answer: " + r.error;
        } else if (r.status != 200) {
            why = "answered " + std::to_string(r.status);
        } else {
            read = replay::readRecord(r.body);
            why = !read.record                                     ? read.error
                  : read.record->start.scene != "worldcompetition" ? "not a competition run"
                                                                   : "";
        }
        // Only the board that asked plays it, and only while it is shown.
        if (game_.platform.scenes().current() != board || game_.platform.scenes().isChanging()) {
            return;
        }
        // An empty reason means the record was read and belongs to the competition, so it can be
        // dereferenced below.
        if (!why.empty()) {
            game_.platform.log.line("The run of that row cannot be watched: " + why);
            cannot(why);
            return;
        }
        board_ = board;
        boardAnswer_ = answer;
        startWatching(std::move(*read.record), cannot);
    });
}

// Sets up the watch in an order that matters: the player's values are saved before the replay can
// change them, and the replay is built between the two frame hooks so that its feeding falls
// between them.
void ProofDesk::startWatching(replay::RunRecord record, std::function<void(const std::string&)> cannot) {
    auto& p = game_.platform;
    // The run sets the competition's result and whether ads may show: they are the player's again
    // once the board is back.
    savedResult_ = game_.g.tempworldcompetitiontotalcoins;
    savedAds_ = game_.g.showAdvertisments;
    // The watched run's own inputs are fed between these two; anything else heard meanwhile is the
    // player's, and ends the watch.
    beforeFeed_ = p.frameEnds.add([this] { feeding_ = true; });
    feeding_ = true;
    watched_ = std::make_unique<replay::ReplayRun>(game_, *replay::recorderOf(game_), std::move(record));
    feeding_ = false;
    afterFeed_ = p.frameEnds.add([this] {
        feeding_ = false;
        afterWatchedFrame();
    });
    inputListener_ = p.inputs.add([this](const platform::InputEvent& e) { heard(e); });
    // The replay was refused before it got going. comeBack removes the hooks and restores the
    // values, then the watch state is cleared by hand, as the board is not being re-entered to
    // collect its answer.
    if (watched_->outcome() == replay::ReplayRun::Outcome::Differed &&
        !replay::recorderOf(game_)->watchingRun()) {
        // Copied, because the replay that holds the reason is destroyed before the reason is
        // reported.
        const std::string why = watched_->difference();
        lastWatched_ = "differed";
        game_.platform.log.line("The run of that row cannot be watched: " + why);
        comeBack();
        returning_ = false;
        boardAnswer_.reset();
        watched_.reset();
        cannot(why);
    }
}

void ProofDesk::heard(const platform::InputEvent& e) {
    if (feeding_ || !watched_ || returning_) {
        return;
    }
    // Only the start of a press counts, so lifting or moving a finger that was already down does
    // not end the watch.
    if (e.kind == platform::InputEvent::Kind::Interruption ||
        (e.kind == platform::InputEvent::Kind::Touch && e.phase == platform::TouchPhase::Began) ||
        (e.kind == platform::InputEvent::Kind::Key && e.down)) {
        lastWatched_ = "stopped";
        comeBack();
    }
}

void ProofDesk::afterWatchedFrame() {
    if (watched_ && !returning_ && watched_->outcome() != replay::ReplayRun::Outcome::Playing) {
        lastWatched_ = replay::outcomeName(watched_->outcome());
        comeBack();
    }
}

// Shared end of every watch, whether it was finished, stopped or refused. The replay object is
// left alive here; returningTo or startWatching releases it.
void ProofDesk::comeBack() {
    auto& p = game_.platform;
    for (platform::ListenerId* id : {&beforeFeed_, &afterFeed_}) {
        if (*id != 0) {
            p.frameEnds.remove(*id);
            *id = 0;
        }
    }
    if (inputListener_ != 0) {
        p.inputs.remove(inputListener_);
        inputListener_ = 0;
    }
    feeding_ = false;
    // From here heard and afterWatchedFrame ignore further events, so the watch cannot end twice,
    // and returningTo will hand out the answer.
    returning_ = true;
    // Given back before the scene change, so the board opens on the player's own values.
    game_.g.tempworldcompetitiontotalcoins = savedResult_;
    game_.g.showAdvertisments = savedAds_;
    if (p.scenes().current() != board_) {
        p.scenes().gotoScene(board_, platform::Effect::Fade);
    }
}

std::optional<std::string> ProofDesk::returningTo(const std::string& board) {
    if (!returning_ || board != board_) {
        return std::nullopt;
    }
    returning_ = false;
    // The watched run has left by now: what it changed is given back, and the next row may play.
    watched_.reset();
    auto answer = std::move(boardAnswer_);
    // Emptied so that the answer is handed out once.
    boardAnswer_.reset();
    return answer;
}

nlohmann::json ProofDesk::dump() const {
    const auto ticket = [](const std::optional<Ticket>& t) -> nlohmann::json {
        if (!t) {
            return nullptr;
        }
        // The seed is written as text because readers that hold numbers as doubles would round
        // large 64-bit values.
        return {{"ticket", t->id}, {"seed", std::to_string(t->seed)}, {"expires", t->expires}};
    };
    nlohmann::json watching = nullptr;
    if (watched_) {
        watching = {{"board", board_}, {"outcome", replay::outcomeName(watched_->outcome())}};
    }
    return {{"held", ticket(held_)},
            {"asking", asking_},
            {"ridden", ticket(ridden_)},
            {"lastProof", lastProof_.empty() ? nlohmann::json() : nlohmann::json(lastProof_)},
            {"fetching", fetching_},
            {"watching", watching},
            {"watched", lastWatched_.empty() ? nlohmann::json() : nlohmann::json(lastWatched_)}};
}

ProofDesk* proofDeskOf(app::Game& game) {
    replay::Recorder* recorder = replay::recorderOf(game);
    if (recorder == nullptr) {
        return nullptr;
    }
    if (!game.proofDesk) {
        auto desk = std::make_shared<ProofDesk>(game);
        // The recorder's hook holds the desk weakly, so it does not keep it alive; once the desk
        // is gone, runs simply get no seed.
        std::weak_ptr<ProofDesk> weak = desk;
        recorder->courseSeed = [weak](const app::RunStart& start) -> std::optional<std::uint64_t> {
            const auto d = weak.lock();
            return d ? d->seedFor(start) : std::nullopt;
        };
        game.proofDesk = std::move(desk);
    }
    return game.proofDesk.get();
}

// Looks without creating: asking for a dump does not make a desk.
nlohmann::json dumpProofs(app::Game& game) {
    return game.proofDesk ? game.proofDesk->dump() : nlohmann::json();
}

} // namespace tolvex::competition
