#include "run/run.h"

#include "app/catalogue.h"
#include "run/motion.h"

#include <cmath>
#include <string>

namespace tolvex::run {

namespace catalogue = app::catalogue;

namespace {

constexpr float kDistanceIconWidth = 24, kDistanceIconHeight = 30;
constexpr float kDistanceIconLeftOfCentre = 140;
constexpr float kNumbersY = 60;
constexpr float kNumberSize = 16;
constexpr float kLivesIconSide = 30;
constexpr float kLivesIconLeftOfDistance = 40;
constexpr float kPowerUpIconSide = 25;
constexpr float kPowerUpIconX = -10, kPowerUpSecondsX = 20;
constexpr float kMagnetRowY = 20, kShieldRowY = 60;
constexpr float kSecondsSize = 20;
constexpr float kButtonsX = 480, kPauseY = 70;
// Half of 44 points on the smallest landscape phone, 320 points high: one point to a content unit.
constexpr float kFingerReach = 22;

} // namespace

void RunScene::buildHud() {
    auto& stage = p.stage();
    hud_ = stage.newGroup(*globalGroup_);
    hud_->name = "hud";
    platform::Group& hud = *hud_;
    const float rowY = catalogue::uiinterface.uiYdimention;

    // Placed by its left edge at its own size, then resized about its centre.
    auto distanceIcon =
        stage.newImage(hud, catalogue::giftimages.run_icon, game.g.centerX + kDistanceIconLeftOfCentre, 0);
    distanceIcon->y = rowY;
    distanceIcon->setSize(kDistanceIconWidth, kDistanceIconHeight);
    // The distance grows to the right from under the icon's centre.
    distanceText_ = stage.newText(hud, "", distanceIcon->x, 0, kNumberSize, true);
    distanceText_->setAnchor(0, 0.5f);
    distanceText_->x = distanceIcon->x;
    distanceText_->y = kNumbersY;

    auto livesIcon = stage.newImageAt(hud, catalogue::giftimages.life, kLivesIconSide, kLivesIconSide,
                                      distanceIcon->x - kLivesIconLeftOfDistance, rowY);
    livesText_ = stage.newText(hud, "", 0, 0, kNumberSize, false);
    livesText_->x = livesIcon->x;
    livesText_->y = kNumbersY;

    const auto powerUpRow = [&](const char* image, float y, platform::ImagePtr& icon,
                                platform::TextPtr& seconds) {
        icon = stage.newImageAt(hud, image, kPowerUpIconSide, kPowerUpIconSide, kPowerUpIconX, y);
        icon->visible = false;
        seconds = stage.newText(hud, "", 0, 0, kSecondsSize, false);
        seconds->x = kPowerUpSecondsX;
        seconds->y = y;
        seconds->visible = false;
    };
    powerUpRow(catalogue::shopimages.magnet, kMagnetRowY, magnetIcon_, magnetSeconds_);
    powerUpRow(catalogue::shopimages.shield, kShieldRowY, shieldIcon_, shieldSeconds_);

    // Level with the distance icon, on the right edge; with the music off it stops every sound.
    music_.emplace(game, hud, kButtonsX, rowY);

    const float side = catalogue::buttons.soundButtonDimention;
    pauseButton_ = stage.newImageAt(hud, catalogue::menuScreen.gamePause, side, side, kButtonsX, kPauseY);
    pauseButton_->name = "pause";
    // It answers the end of any touch released over it, wherever the touch began, and the same
    // touches on every screen, so that a run recorded on one plays again alike on another: a finger's
    // reach about wherever a screen may show it (at its place, or inward to be whole), up to halfway
    // to the music button above it.
    pauseButton_->onRelease = [this] { bt_pause(); };
    pauseButton_->touchArea = platform::DisplayObject::TouchArea{
        .left = kButtonsX - side / 2 - kFingerReach,
        .top = (rowY + side / 2 + kPauseY - side / 2) / 2,
        .right = kButtonsX + kFingerReach,
        .bottom = kPauseY + kFingerReach,
    };
    fitControls();
}

void RunScene::fitControls() {
    // The power-up rows and the right-hand buttons straddle the content area's edges: on a screen
    // with too little margin there they come inward just enough to show whole.
    const auto& screen = p.screen();
    hudScreen_ = screen;
    const float rowShift = platform::wholeAcross(screen, kPowerUpIconX, kPowerUpIconSide) - kPowerUpIconX;
    magnetIcon_->x = shieldIcon_->x = kPowerUpIconX + rowShift;
    magnetSeconds_->x = shieldSeconds_->x = kPowerUpSecondsX + rowShift;
    pauseButton_->x = platform::wholeAcross(screen, kButtonsX, pauseButton_->width());
    music_->fitScreen();
}

void RunScene::updateHud() {
    // A window resized or a phone turned during the run.
    if (p.screen() != hudScreen_) {
        fitControls();
    }
    livesText_->setText(std::to_string(player_.lives + 1));
    distanceText_->setText(std::to_string(static_cast<std::int64_t>(std::floor(player_.x / 10))));
}

void RunScene::main_loop() {
    Player& pl = player_;

    // 1. A paused run stands still.
    if (state_ == RunState::Pause) {
        return;
    }
    // 2. Remember the vertical speed, to see the top of a jump in step 13.
    const double prev_vy = pl.vy;
    // 3 to 6. Move by the velocity (a tenth more forward while rising from a jump), then
    // acceleration and gravity, heavier on the way down the faster the hero runs.
    moveOneStep(pl, pl.state == HeroState::Jump || pl.state == HeroState::DoubleJump);
    // 7. Below the lowest platforms the run is over; the step still goes on.
    if (pl.y > kCourseBottom) {
        end_game();
    }
    // 8. Camera, knock-back.
    placeCamera();
    // 9. Speed cap.
    capSpeed(pl);
    // 10. The animation keeps pace with the speed.
    if (pl.state != HeroState::Dead) {
        if (platform::Sprite* s = currentSprite()) {
            s->timeScale = pl.vx / kConst.start_speed;
        }
    }
    // 11. Terrain, landing, blocks, bonuses. An ended run keeps its emptied collections empty.
    if (!ended_) {
        Course& c = *course_;
        const double left = viewLeft();
        c.del_grounds(left);
        c.gen_ground(left, pl.vx);
        c.dispatch_grounds(pl);
        c.del_blocks(left);
        c.dispatch_blocks(pl, powerUps_.shieldOn);
        c.del_bonuses(left);
        c.dispatch_bonuses(pl.centre(), powerUps_.magnetOn);
        c.letGoOutOfSight(screenLeft());
    }
    // 12. Jump hold.
    if (touched_ && p.clock.now() - jump_start_time_ < kConst.max_jump_time && pl.state == HeroState::Jump) {
        pl.vy = -kConst.jump_speed;
    }
    // 13. The top of a jump, or the end of a platform.
    if (prev_vy <= 0 && pl.vy > 0) {
        fall_down();
    }
    // 14. The hero in front of the world.
    pl.view->x = static_cast<float>(pl.x);
    pl.view->y = static_cast<float>(pl.y);
    pl.view->toFront();
    // 15. HUD.
    updateHud();
    // 16. Parallax.
    updateBackgrounds(pl.vx / 10);
}

void RunScene::checkMagnetShield() {
    PowerUps& u = powerUps_;
    // Once a second, paused or not: each power-up loses a second and goes off at 0; its icon and
    // seconds show while it is on. The magnet first, then the shield.
    const auto tick = [](std::int64_t& current, bool& on, platform::DisplayObject& icon,
                         platform::Text& seconds) {
        current -= 1;
        if (current < 1) {
            on = false;
        } else {
            seconds.setText(std::to_string(current));
        }
        icon.visible = seconds.visible = on;
    };
    tick(u.magnetCurrentTime, u.magnetOn, *magnetIcon_, *magnetSeconds_);
    tick(u.shieldCurrentTime, u.shieldOn, *shieldIcon_, *shieldSeconds_);
}

} // namespace tolvex::run
