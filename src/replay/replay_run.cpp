#include "replay/replay_run.h"

#include "platform/engine/number.h"
#include "run/run.h"

namespace tolvex::replay {

namespace {

std::string describe(const app::RunEnd& e, std::int64_t startFrame) {
    return std::string(endKindName(e.kind)) + " at frame " + std::to_string(e.frame - startFrame) +
           ", distance " + platform::writeNumber(e.x) + ", award " + std::to_string(e.award);
}

} // namespace

ReplayRun::ReplayRun(app::Game& game, Recorder& recorder, RunRecord record)
    : game_(game), recorder_(recorder), record_(std::move(record)) {
    auto& p = game_.platform;
    auto& g = game_.g;
    const app::RunStart& s = record_.start;
    if (recorder_.running()) {
        differ("a run is under way");
        return;
    }
    magnet_ = g.myMagnet->getMagnetValue();
    shield_ = g.shieldValue;
    gift_ = g.giftValue;
    tallyFree_ = game_.addmetersFree;
    tallyCompetition_ = game_.addmetersCompetition;
    restored_ = false;

    // The run starts from what it was played with, and nothing it earns is kept.
    g.myMagnet->setMagnetValue(s.magnet);
    g.shieldValue = s.shield;
    g.giftValue = s.gift;
    (s.scene == "play" ? game_.addmetersFree : game_.addmetersCompetition) = s.tally;
    game_.prefs.holdSaves(true);

    recorder_.watch(record_, [this](const app::RunEnd& e) { ended(e); });
    p.moveClockTo(s.frame);
    p.scenes().gotoScene(s.scene, s.entry);
    if (outcome_ != Outcome::Playing) {
        return;
    }
    if (!recorder_.watchingRun()) {
        differ(p.scenes().isChanging() ? "the run could not start while the screen changes"
                                       : "the run could not start: its screen is shown already");
        return;
    }
    if (record_.tapMemory) {
        platform::TapMemory m = *record_.tapMemory;
        m.ms += p.clock.now().count();
        p.setTapMemory(m);
    }
    frameEndListener_ = p.frameEnds.add([this] { afterFrame(); });
    deliverDue();
}

ReplayRun::~ReplayRun() {
    stopFeeding();
    restore();
}

void ReplayRun::deliverDue() {
    auto& p = game_.platform;
    const std::int64_t now = p.clock.frame() - record_.start.frame;
    while (outcome_ == Outcome::Playing && nextInput_ < record_.inputs.size() &&
           record_.inputs[nextInput_].after <= now) {
        const platform::InputEvent e = record_.inputs[nextInput_++].event;
        if (e.kind == platform::InputEvent::Kind::Interruption) {
            p.interrupt();
        } else if (e.kind == platform::InputEvent::Kind::Touch) {
            p.touch(e.phase, e.x, e.y);
        } else {
            p.key(e.key, e.down);
        }
    }
}

void ReplayRun::afterFrame() {
    if (outcome_ != Outcome::Playing) {
        return;
    }
    deliverDue();
    const std::int64_t now = game_.platform.clock.frame();
    if (outcome_ == Outcome::Playing && record_.end.kind == app::RunEndKind::Unfinished &&
        now >= record_.end.frame) {
        // Recorded while it went on: it must be going on here too, with the hero where it was.
        auto& scenes = game_.platform.scenes();
        const auto* run = dynamic_cast<const run::RunScene*>(scenes.scene(scenes.current()));
        if (run == nullptr || run->ended() || run->hero().x != record_.end.x) {
            differ("the run is not where its record left it (" + describe(record_.end, record_.start.frame) +
                   ")");
            return;
        }
        // It plays on without inputs; nothing is stored until it ends.
        outcome_ = Outcome::Matched;
        stopFeeding();
        return;
    }
    if (outcome_ == Outcome::Playing && now > record_.end.frame) {
        differ("the run goes on past its recorded end (" + describe(record_.end, record_.start.frame) + ")");
    }
}

void ReplayRun::ended(const app::RunEnd& e) {
    if (outcome_ != Outcome::Playing) {
        restore();
        return;
    }
    const app::RunEnd& want = record_.end;
    if (e.kind != want.kind || e.frame != want.frame || e.x != want.x || e.award != want.award) {
        differ("the run ended " + describe(e, record_.start.frame) + ", but its record says " +
               describe(want, record_.start.frame));
        return;
    }
    if (nextInput_ < record_.inputs.size() && e.kind != app::RunEndKind::Left) {
        differ("the run ended before its last recorded input");
        return;
    }
    outcome_ = Outcome::Matched;
    stopFeeding();
    restore();
}

void ReplayRun::differ(std::string why) {
    outcome_ = Outcome::Differed;
    difference_ = std::move(why);
    stopFeeding();
    // A run that goes on stores nothing either, until it ends.
    if (!recorder_.watchingRun()) {
        restore();
    }
}

void ReplayRun::stopFeeding() {
    if (frameEndListener_ != 0) {
        game_.platform.frameEnds.remove(frameEndListener_);
        frameEndListener_ = 0;
    }
}

void ReplayRun::restore() {
    recorder_.stopWatching();
    if (restored_) {
        return;
    }
    restored_ = true;
    auto& g = game_.g;
    g.myMagnet->setMagnetValue(magnet_);
    g.shieldValue = shield_;
    g.giftValue = gift_;
    game_.addmetersFree = tallyFree_;
    game_.addmetersCompetition = tallyCompetition_;
    // The store never changed; the coins the replay counted go again.
    game_.prefs.holdSaves(false);
    game_.loadPrefs();
}

} // namespace tolvex::replay
