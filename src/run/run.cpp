#include "run/run.h"

#include "app/backdrop.h"
#include "app/saturating.h"

namespace tolvex::run {

using platform::Effect;

const char* heroStateName(HeroState s) {
    switch (s) {
    case HeroState::Run:
        return "run";
    case HeroState::Jump:
        return "jump";
    case HeroState::DoubleJump:
        return "double_jump";
    case HeroState::Fall:
        return "fall";
    case HeroState::Dead:
        return "dead";
    case HeroState::None:
        break;
    }
    return nullptr;
}

RunScene::RunScene(app::Game& g, const RunMode& mode)
    : GameScene(g), mode_(mode), hud_(g), labels_(p), sounds_(p.audio()), listeners_(p) {}

void RunScene::create(platform::Group& view) {
    // A run is built afresh: the screen it comes from goes first.
    p.scenes().discardOthers();
    labels_.setView(view);
    app::RunStart start{
        .scene = mode_.scene,
        .seed = p.random.nextSeed(),
        .frame = p.clock.frame(),
        .entry = p.scenes().enteredWith(),
        .magnet = game.g.myMagnet->getMagnetValue(),
        .shield = game.g.shieldValue,
        .gift = game.g.giftValue,
        .tally = addmeters(),
    };
    if (game.runJournal) {
        game.runJournal->runStarting(start);
    }
    random_.reseed(start.seed);
    offline_ = start.offline;
    auto& stage = p.stage();

    // Back to front: the sky, the parallax layers, the world, the HUD. Labels go on the view itself.
    globalGroup_ = stage.newGroup(view);
    globalGroup_->name = "globalGroup";
    app::newSky(stage, *globalGroup_);
    backgroundgroup_ = stage.newGroup(*globalGroup_);
    backgroundgroup_->name = "backgroundgroup";
    parallax_.build(stage, *backgroundgroup_, p.screen());
    localGroup_ = stage.newGroup(*globalGroup_);
    localGroup_->name = "localGroup";
    // The camera moves the world at every step: it glides between the steps (the hero too).
    localGroup_->glides = true;
    course_.emplace(
        p, *localGroup_, [this](std::int64_t lo, std::int64_t hi) { return random_.range(lo, hi); },
        mode_.sinkTime, courseEvents());

    sounds_.load();
    sounds_.startRunLoop();
    hud_.build(*globalGroup_, [this] { bt_pause(); });
    listeners_.onFrame([this] { main_loop(); });
    listeners_.onTouch([this](const platform::TouchEvent& e) { event_touch(e); });
    // On a desktop the jump keys act as a touch anywhere but on the pause button.
    listeners_.onKey([this](const std::string& key, bool down) {
        if (key == "space" || key == "up") {
            const auto phase = down ? platform::TouchPhase::Began : platform::TouchPhase::Ended;
            event_touch({phase, game.g.centerX, game.g.centerY});
        } else if (key == "p" && down && state_ != RunState::Pause) {
            bt_pause();
        }
    });

    // A player taken away from the game comes back to it paused, as if the pause button was let go.
    listeners_.onInterruption([this] { bt_pause(); });

    initVars2();
    countdown_ = p.timers.every(platform::Millis{1000}, [this] { checkMagnetShield(); });
    createHero();
}

void RunScene::exit() {
    // Another scene is taking over (the pause overlay's menu button, or the end of the run): a
    // pending end timer must not award or change scene any more.
    if (!ended_ && !abandoned_) {
        tellJournal(app::RunEndKind::Left, 0);
    }
    abandoned_ = true;
}

void RunScene::destroy() {
    if (course_) {
        course_->clear();
    }
    listeners_.stop();
    sounds_.stopRunLoop();
    if (countdown_) {
        p.timers.cancel(*countdown_);
        countdown_.reset();
    }
    if (endTimer_) {
        p.timers.cancel(*endTimer_);
        endTimer_.reset();
    }
    abandoned_ = true;
}

void RunScene::overlayEnded() {
    resume_game();
}

void RunScene::pause_game() {
    prev_state_ = state_;
    state_ = RunState::Pause;
    sounds_.stopRunLoop();
    if (platform::Sprite* s = currentSprite()) {
        s->pause();
    }
}

void RunScene::resume_game() {
    // An overlay that closes after the run has ended finds nothing to resume.
    if (ended_ || abandoned_) {
        return;
    }
    state_ = prev_state_;
    if (player_.state == HeroState::Run) {
        sounds_.startRunLoop();
    }
    if (platform::Sprite* s = currentSprite()) {
        s->play();
    }
}

void RunScene::bt_pause() {
    // Only one overlay at a time; pausing without it would leave the run paused with nothing on
    // screen to resume it.
    auto& scenes = p.scenes();
    if (ended_ || abandoned_ || state_ == RunState::Pause || scenes.overlay()) {
        return;
    }
    pause_game();
    scenes.showOverlay("diescreen", Effect::Fade);
}

void RunScene::end_game() {
    if (ended_ || abandoned_) {
        return;
    }
    ended_ = true;
    setinEndOfGame();
    clean_up();
    p.scenes().gotoScene(mode_.nextScene, Effect::None);
    const bool fell = player_.y > kCourseBottom;
    tellJournal(fell ? app::RunEndKind::Fell : app::RunEndKind::LivesLost, game.g.*mode_.awardGlobal);
}

void RunScene::tellJournal(app::RunEndKind kind, std::int64_t award) {
    if (game.runJournal) {
        game.runJournal->runEnded({.kind = kind, .frame = p.clock.frame(), .x = player_.x, .award = award});
    }
}

void RunScene::setinEndOfGame() {
    game.loadPrefs();
    const std::int64_t award = mode_.award(player_.x, addmeters());
    if (mode_.addsToTotalcoins) {
        game.g.totalcoins = app::saturatingAdd(game.g.totalcoins, award);
        game.g.*mode_.awardGlobal = award;
        game.savePrefs();
    } else {
        game.g.*mode_.awardGlobal = award;
    }
}

void RunScene::clean_up() {
    course_->clear();
    listeners_.stop();
    sounds_.stopRunLoop();
}

void RunScene::initVars2() {
    powerUps_.magnetInitialTime = app::saturatingAdd(game.g.myMagnet->getMagnetValue(), 3);
    powerUps_.shieldInitialTime = app::saturatingAdd(game.g.shieldValue, 3);
    giftCurrentValue_ = game.g.giftValue;
    powerUps_.magnetOn = false;
    powerUps_.shieldOn = false;
    game.g.*mode_.awardGlobal = 0;
    if (p.settings().simulator || offline_ || !testNetworkConnection()) {
        p.log.line("on simulator or no network connection, and therefore, no fullscreen ads");
        game.g.showAdvertisments = false;
    } else {
        game.g.showAdvertisments = true;
    }
}

bool RunScene::testNetworkConnection() {
    return p.reachable(game.config.reachabilityHost, game.config.reachabilityPort);
}

namespace {

// What a run shows of its course before it is built.
const std::vector<std::unique_ptr<Ground>> kNoGrounds;
const std::vector<std::shared_ptr<Block>> kNoBlocks;
const std::vector<std::shared_ptr<Bonus>> kNoBonuses;

nlohmann::json runStateJson(RunState s) {
    return s == RunState::Pause ? nlohmann::json("pause") : nullptr;
}

} // namespace

nlohmann::json RunScene::dumpRun() const {
    const Player& pl = player_;
    nlohmann::json j;
    j["state"] = runStateJson(state_);
    j["prev_state"] = runStateJson(prev_state_);
    const char* heroState = heroStateName(pl.state);
    j["player"] = {
        {"x", pl.x},
        {"y", pl.y},
        {"vx", pl.vx},
        {"vy", pl.vy},
        {"ax", pl.ax},
        {"state", heroState != nullptr ? nlohmann::json(heroState) : nlohmann::json()},
        {"lives", pl.lives},
        {"moving", pl.moving},
        {"double_jump_used", pl.double_jump_used ? nlohmann::json(*pl.double_jump_used) : nlohmann::json()},
    };
    j["touched"] = touched_;
    j["magnetOn"] = powerUps_.magnetOn;
    j["magnetInitialTime"] = powerUps_.magnetInitialTime;
    j["magnetCurrentTime"] = powerUps_.magnetCurrentTime;
    j["shieldOn"] = powerUps_.shieldOn;
    j["shieldInitialTime"] = powerUps_.shieldInitialTime;
    j["shieldCurrentTime"] = powerUps_.shieldCurrentTime;
    j["giftCurrentValue"] = giftCurrentValue_;
    j["addmeters"] = game.*mode_.addmeters;
    j["localGroup"] = {{"x", localGroup_ ? localGroup_->x : 0}, {"y", localGroup_ ? localGroup_->y : 0}};
    auto grounds = nlohmann::json::array();
    auto blocks = nlohmann::json::array();
    auto bonuses = nlohmann::json::array();
    for (const auto& g : course_ ? course_->grounds() : kNoGrounds) {
        grounds.push_back({{"x", g->x}, {"y", g->y}, {"width", g->width}, {"level", g->level}});
    }
    j["grounds"] = std::move(grounds);
    for (const auto& b : course_ ? course_->blocks() : kNoBlocks) {
        blocks.push_back({{"x", b->view->x}, {"y", b->view->y}, {"used", b->used}, {"state", b->state}});
    }
    j["blocks"] = std::move(blocks);
    for (const auto& b : course_ ? course_->bonuses() : kNoBonuses) {
        bonuses.push_back({{"x", b->view->x},
                           {"y", b->view->y},
                           {"type", bonusTypeName(b->type)},
                           {"used", b->used},
                           {"usemagnet", b->usemagnet}});
    }
    j["bonuses"] = std::move(bonuses);
    return j;
}

std::unique_ptr<platform::Scene> makeRunScene(app::Game& game, Mode mode) {
    return std::make_unique<RunScene>(game, runMode(mode));
}

} // namespace tolvex::run
