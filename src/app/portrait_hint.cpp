#include "app/portrait_hint.h"

#include "app/backdrop.h"
#include "app/catalogue.h"

#include <cmath>

namespace tolvex::app {

namespace {

// The phone: the help panel's snow-topped frame, as long and narrow as a phone's screen.
constexpr float kPhoneLong = 250, kPhoneShort = kPhoneLong * 158 / 350;
constexpr float kHeroSide = 56;
constexpr float kTextSize = 22;
constexpr float kTextGap = 30; // between the upright phone's lower end and the line
// Held upright, the screen shows far more above and below the content area than in it: the phone
// stands in the night sky above the village, the line under it still on the sky.
constexpr float kPhoneY = -30;
// One turn: upright for a while, turning a quarter to the left, then flat for longer.
constexpr double kUprightMs = 700, kTurnMs = 700, kFlatMs = 1100;
constexpr double kCycleMs = kUprightMs + kTurnMs + kFlatMs;
constexpr float kUprightDegrees = 90;

// How far the turn has come at `ms` into a cycle: 0 upright, 1 flat; eased in and out.
float turnedBy(double ms) {
    const double t = std::fmod(ms, kCycleMs);
    if (t < kUprightMs) {
        return 0;
    }
    if (t >= kUprightMs + kTurnMs) {
        return 1;
    }
    const double u = (t - kUprightMs) / kTurnMs;
    return static_cast<float>(u * u * (3 - 2 * u));
}

} // namespace

PortraitHint::PortraitHint(Game& game) : game_(game) {
    turnListener_ = game_.platform.turns.add([this](bool upright) { turned(upright); });
    if (game_.platform.portrait()) {
        turned(true);
    }
}

PortraitHint::~PortraitHint() {
    game_.platform.turns.remove(turnListener_);
    hide();
}

void PortraitHint::turned(bool upright) {
    if (upright) {
        // A run pauses as at any other interruption; it stays paused when the phone is turned back.
        game_.platform.interrupt();
        show();
    } else {
        hide();
    }
}

void PortraitHint::show() {
    if (shown_) {
        return;
    }
    auto& p = game_.platform;
    auto& stage = p.stage();
    shown_ = stage.newGroup(p.topLayer());
    shown_->name = "portraitHint";
    // Nothing of the game beneath shows, margins included.
    shown_->backing = platform::Color{0, 0, 0};
    buildVillageBackdrop(game_, *shown_, BackdropOpacity::Opaque);
    const float cx = platform::kContentWidth / 2, cy = kPhoneY;
    phone_ = stage.newImageAt(*shown_, catalogue::buttons.helpbackground, kPhoneLong, kPhoneShort, cx, cy);
    hero_ = stage.newImageAt(*shown_, catalogue::hero.fall, kHeroSide, kHeroSide, cx, cy);
    auto line = stage.newText(*shown_, kText, 0, 0, kTextSize, true);
    line->color = {255, 255, 255};
    line->x = cx;
    line->y = cy + kPhoneLong / 2 + kTextGap;
    animate();
    frameListener_ = p.frames.add([this] { animate(); });
}

void PortraitHint::hide() {
    if (frameListener_) {
        game_.platform.frames.remove(*frameListener_);
        frameListener_.reset();
    }
    if (shown_) {
        shown_->removeSelf();
        shown_.reset();
    }
    phone_.reset();
    hero_.reset();
}

void PortraitHint::animate() {
    const float rotation = kUprightDegrees * (1 - turnedBy(game_.platform.clock.now().count()));
    phone_->rotation = rotation;
    hero_->rotation = rotation;
    // In front of anything the platform put on its top layer since (a house advertisement).
    if (shown_->parent() != nullptr && shown_->parent()->children().back() != shown_) {
        shown_->toFront();
    }
}

} // namespace tolvex::app
