#include "app/backdrop.h"
#include "app/catalogue.h"
#include "app/interstitial.h"
#include "app/music_toggle.h"
#include "competition/competition.h"
#include "competition/proofs.h"
#include "competition/score_exchange.h"

#include <optional>

namespace tolvex::competition {

namespace {

constexpr platform::Color kBlack{0, 0, 0};
constexpr platform::Color kWhite{255, 255, 255};
constexpr platform::Color kGreen{0, 200, 0};

// Names and countries are cut by bytes, not characters: a cut may split a character, which the
// text renderer draws safely.
constexpr std::size_t kCutBytes = 10;
// The left edges of the four columns, headings and rows alike.
constexpr float kRankX = 20, kPlayerX = 70, kCountryX = 200, kScoreX = 400;

constexpr const char* kErrorText = "Internet connection not found. Can not load scores";
// While the exchange is out (the platform bounds how long), and for an answer that came but holds
// no leaderboard (a proxy's error page, some other service's JSON): the player is told which.
constexpr const char* kLoadingText = "Loading...";
constexpr const char* kNoBoardText = "The scores could not be read. Please try again later";
// A tapped row whose run cannot be played: one small line under the table, nothing more.
constexpr const char* kNoRunText = "This run cannot be watched";
constexpr float kNoRunBelowCentre = 140;

enum class Board { Stats, Mystats };

/// `stats` (after a competition run, submits its result) and `mystats` (from the menu, fixed
/// values): one score exchange per showing, the answer drawn as rank, player, country and score.
class LeaderboardScene : public app::GameScene {
public:
    LeaderboardScene(app::Game& game, Board board) : GameScene(game), board_(board) {}

    void create(platform::Group& view) override {
        p.scenes().discardOthers();
        app::buildVillageBackdrop(game, view, app::BackdropOpacity::Dimmed);
    }

    void enter(platform::Group& view) override {
        auto& stage = p.stage();
        // Each showing draws afresh; what an earlier showing drew goes with it.
        if (visit_) {
            visit_->removeSelf();
        }
        toggle_.reset();
        visit_ = stage.newGroup(view);
        localGroup_ = stage.newGroup(*visit_);
        localGroup_->name = "localGroup";
        errorLabel_.reset();
        loadingLabel_.reset();
        noRunLabel_.reset();
        rows_ = 0;
        visitToken_ = std::make_shared<int>(0);

        // Back from watching a row's run: the board as it was, without sending anything again.
        ProofDesk* desk = proofDeskOf(game);
        std::optional<std::string> kept = desk != nullptr ? desk->returningTo(name()) : std::nullopt;
        if (kept) {
            answer_ = std::move(*kept);
            networkListener({.body = answer_});
        } else {
            initVars();
            loadingLabel_ = showLine(kLoadingText);
        }
        stopRowTaps();
        rowTaps_ = p.addTouchListener([this](const platform::TouchEvent& e) { rowTouched(e); });

        const float side = app::catalogue::buttons.soundButtonDimention;
        auto menu = stage.newImageRect(*visit_, app::catalogue::buttons.menu, side, side, 0, 0);
        menu->name = "menu";
        menu->onTap = [this] { gotoMenu(); };
        toggle_.emplace(game, *visit_);
        toggle_->toFront();

        if (!kept) {
            app::tryShowInterstitial(game, board_ == Board::Stats ? 1 : 2);
        }
    }

    void exit() override {
        visitToken_.reset();
        stopRowTaps();
    }

    void destroy() override {
        visitToken_.reset();
        stopRowTaps();
        toggle_.reset();
    }

private:
    void initVars() {
        ScoreEntry entry;
        if (board_ == Board::Stats) {
            entry.score = game.g.tempworldcompetitiontotalcoins;
            entry.playername = game.prefs.getString(app::kUsernameKey).value_or("");
            entry.country = game.prefs.getString(app::kUsercountryKey).value_or("");
        } else {
            entry.score = 1;
            entry.playername = "John";
            entry.country = "U.S.A.";
        }
        // An answer belongs to the showing that asked for it: once the screen is left or shown
        // again, the token is gone and the answer is dropped.
        std::weak_ptr<int> token = visitToken_;
        const auto send = [this, token, entry] {
            if (token.expired()) {
                return;
            }
            sendScoreExchange(game, entry, [this, token](const platform::HttpResult& result) {
                if (token.expired()) {
                    return;
                }
                if (!result.networkError) {
                    answer_ = result.body;
                }
                networkListener(result);
            });
        };
        // A run played on a ticket is proven first, so the service can rank its result.
        ProofDesk* desk = board_ == Board::Stats ? proofDeskOf(game) : nullptr;
        if (desk != nullptr) {
            desk->proveLastRun(send);
        } else {
            send();
        }
    }

    const char* name() const { return board_ == Board::Stats ? "stats" : "mystats"; }

    // The row under a touch, 0 for none: each row is as high as its line.
    std::int64_t rowAt(float x, float y) const {
        const float first = app::catalogue::buttons.soundButtonDimention + 10 + 10 + 12;
        if (x < kRankX || y < first) {
            return 0;
        }
        const auto n = static_cast<std::int64_t>((y - first) / 12) + 1;
        return n <= rows_ ? n : 0;
    }

    // A tap on a row (down and up on the same one) plays that row's proven run.
    void rowTouched(const platform::TouchEvent& e) {
        if (p.scenes().current() != name() || p.scenes().isChanging()) {
            pressedRow_ = 0;
            return;
        }
        if (e.phase == platform::TouchPhase::Began) {
            pressedRow_ = rowAt(e.x, e.y);
            return;
        }
        if (e.phase != platform::TouchPhase::Ended) {
            return;
        }
        const std::int64_t row = rowAt(e.x, e.y);
        if (row == 0 || row != pressedRow_) {
            return;
        }
        pressedRow_ = 0;
        ProofDesk* desk = proofDeskOf(game);
        if (desk == nullptr) {
            return;
        }
        if (noRunLabel_) {
            noRunLabel_->removeSelf();
            noRunLabel_.reset();
        }
        std::weak_ptr<int> token = visitToken_;
        desk->watchRow(name(), row, answer_, [this, token](const std::string&) {
            if (token.expired() || noRunLabel_) {
                return;
            }
            noRunLabel_ = p.stage().newText(*localGroup_, kNoRunText, 0, 0, 10);
            noRunLabel_->color = kWhite;
            noRunLabel_->x = game.g.centerX;
            noRunLabel_->y = game.g.centerY + kNoRunBelowCentre;
        });
    }

    void stopRowTaps() {
        if (rowTaps_ != 0) {
            p.removeTouchListener(rowTaps_);
            rowTaps_ = 0;
        }
    }

    void networkListener(const platform::HttpResult& result) {
        if (loadingLabel_) {
            loadingLabel_->removeSelf();
            loadingLabel_.reset();
        }
        if (result.networkError) {
            p.log.line("Network error!");
            errorLabel_ = showLine(kErrorText);
            return;
        }
        const DecodedAnswer decoded = decodeLeaderboard(result.body);
        if (!decoded.board) {
            p.log.line("Leaderboard answer ignored: " + decoded.problem);
            errorLabel_ = showLine(kNoBoardText);
            return;
        }
        const float ranky = app::catalogue::buttons.soundButtonDimention + 10;
        for (const auto& [text, left] :
             {std::pair{"Rank", kRankX}, {"Player", kPlayerX}, {"Country", kCountryX}, {"Score", kScoreX}}) {
            auto heading = p.stage().newText(*localGroup_, text, left, ranky, 14, true);
            heading->color = kBlack;
        }
        std::int64_t n = 0;
        for (const auto& row : decoded.board->rows) {
            ++n;
            print_entry(n, row, ranky, n == decoded.board->pos);
        }
        rows_ = n;
    }

    void print_entry(std::int64_t n, const LeaderboardRow& row, float ranky, bool highlighted) {
        const float top = ranky + 10 + 12 * static_cast<float>(n);
        auto& stage = p.stage();
        auto label = [&](const std::string& text, float left, platform::Color color) {
            auto t = stage.newText(*localGroup_, text, left, top, 12, true);
            t->color = color;
        };
        label(std::to_string(n) + ".", kRankX, highlighted ? kWhite : kBlack);
        label(row.playername.substr(0, kCutBytes), kPlayerX, highlighted ? kGreen : kBlack);
        label(row.country.substr(0, kCutBytes), kCountryX, highlighted ? kWhite : kBlack);
        label(row.score, kScoreX, highlighted ? kGreen : kBlack);
    }

    // One line in place of the table, white, centred a little above the screen's centre.
    platform::TextPtr showLine(const char* text) {
        auto label = p.stage().newText(*localGroup_, text, 0, 0, 12);
        label->color = kWhite;
        label->x = game.g.centerX;
        label->y = game.g.centerY - 20;
        return label;
    }

    void gotoMenu() { p.scenes().gotoScene("menu", platform::Effect::Fade); }

    Board board_;
    platform::GroupPtr visit_;
    platform::GroupPtr localGroup_;
    platform::TextPtr errorLabel_;
    platform::TextPtr loadingLabel_;
    platform::TextPtr noRunLabel_;
    // The last answer drawn, kept to draw again when a watched row's run comes back.
    std::string answer_;
    std::int64_t rows_ = 0;
    std::int64_t pressedRow_ = 0;
    platform::ListenerId rowTaps_ = 0;
    std::optional<app::MusicToggle> toggle_;
    std::shared_ptr<int> visitToken_;
};

} // namespace

std::unique_ptr<platform::Scene> makeStats(app::Game& game) {
    return std::make_unique<LeaderboardScene>(game, Board::Stats);
}

std::unique_ptr<platform::Scene> makeMystats(app::Game& game) {
    return std::make_unique<LeaderboardScene>(game, Board::Mystats);
}

} // namespace tolvex::competition
