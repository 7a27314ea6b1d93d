#pragma once

#include "app/game.h"
#include "platform/engine/net.h"
#include "replay/replay_run.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex::competition {

/// The game's version: a ticket and the proof of the run played on it are bound to it.
const char* gameVersion();

/// The service's pages beside the score page: tickets, proofs, and the proven run behind a row.
inline constexpr const char* kTicketPage = "/tickets";
inline constexpr const char* kRunsPage = "/runs";
inline constexpr const char* kBestRunPage = "/runs/best";

/// How long each request may take. A ticket is asked for while the player chooses, and a run
/// without one is played as ever; a proof is waited for before the score is sent, under the
/// leaderboard's "Loading...".
inline constexpr std::chrono::milliseconds kTicketWait{3000};
inline constexpr std::chrono::milliseconds kProofWait{10000};
inline constexpr std::chrono::milliseconds kBestRunWait{10000};
/// A ticket is taken by a run only while it has this long to go: the longest run the service
/// verifies (20 minutes) and time to send it.
inline constexpr std::int64_t kTicketMarginSeconds = 25 * 60;

/// What the service hands out before a competition run: the seed of its course and a single-use id.
struct Ticket {
    std::string id;
    std::uint64_t seed = 0;
    /// Unix seconds.
    std::int64_t expires = 0;
};

/// Reads a ticket answer: `ticket` (32 lower-case hex digits), `seed` (a decimal text, as a page's
/// numbers cannot hold 64 bits) and `expires`; nothing for any other body.
std::optional<Ticket> readTicket(std::string_view body);
/// The ticket request's form body: deviceid and version, each through `url_encode`.
std::string ticketForm(const std::string& deviceId);
/// Where the record of a run played on `ticket` is sent.
std::string proofUrl(const std::string& baseUrl, const std::string& deviceId, const std::string& ticket);
/// Where the proven run behind the board's row `rank` (from 1) is fetched.
std::string bestRunUrl(const std::string& baseUrl, std::int64_t rank);
/// `data` as one gzip member; nothing when it cannot be made.
std::optional<std::string> gzipped(std::string_view data);

/// The world competition's proven runs for one game: the ticket in hand, the run played on it and
/// its proof, and a board row's run being watched. Lives as long as the game.
class ProofDesk {
public:
    explicit ProofDesk(app::Game& game);
    ~ProofDesk();
    ProofDesk(const ProofDesk&) = delete;
    ProofDesk& operator=(const ProofDesk&) = delete;

    /// Asks for a ticket unless one with time to go is in hand or one is being asked for.
    void askForTicket();
    /// Told by the recorder as a run starts: a competition run takes the ticket in hand, if it
    /// still has time to go, and is played on its seed.
    std::optional<std::uint64_t> seedFor(const app::RunStart& start);
    /// Before the leaderboard sends the result: when the last run was played on a ticket, sends its
    /// record, and runs `then` once it is answered or has failed; else runs `then` at once.
    void proveLastRun(std::function<void()> then);

    /// Fetches the proven run behind row `rank` of `board` ("stats" or "mystats") and plays it in
    /// the game, then shows the board again with `answer` (its answer body) drawn as it was.
    /// `cannot` hears why when there is no run to play. Asked again while one is on its way or
    /// being watched, does nothing.
    void watchRow(const std::string& board, std::int64_t rank, std::string answer,
                  std::function<void(const std::string& why)> cannot);
    /// The answer to draw when `board` comes back from a watched run (taken once), else nothing.
    std::optional<std::string> returningTo(const std::string& board);

    /// For the driver's dump: the ticket in hand, the run's ticket, the last proof, the watch.
    nlohmann::json dump() const;

private:
    bool fresh(const Ticket& t) const;
    void startWatching(replay::RunRecord record, std::function<void(const std::string&)> cannot);
    void afterWatchedFrame();
    void heard(const platform::InputEvent& e);
    void comeBack();

    app::Game& game_;
    std::optional<Ticket> held_;
    bool asking_ = false;
    // The ticket the last competition run was played on, until its proof is answered.
    std::optional<Ticket> ridden_;
    std::string lastProof_;
    // Watching a row: fetching, then the run under way, then back to the board.
    bool fetching_ = false;
    std::unique_ptr<replay::ReplayRun> watched_;
    std::string board_;
    std::optional<std::string> boardAnswer_;
    bool returning_ = false;
    // How the last watched run went: "matched", "differed", or "stopped" by the player's touch.
    std::string lastWatched_;
    bool feeding_ = false;
    std::int64_t savedResult_ = 0;
    bool savedAds_ = false;
    platform::ListenerId beforeFeed_ = 0, afterFeed_ = 0, inputListener_ = 0;
    // Answers that come after the desk is gone find it expired.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

/// The game's desk, made (and hooked to the recorder) when first asked for; null when the game
/// records no runs, as then it has no record to prove.
ProofDesk* proofDeskOf(app::Game& game);
/// The desk's dump, or null when the game has none yet.
nlohmann::json dumpProofs(app::Game& game);

} // namespace tolvex::competition
