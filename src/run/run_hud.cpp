#include "run/run_hud.h"

#include "app/catalogue.h"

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

void RunHud::build(platform::Group& parent, std::function<void()> onPause) {
    auto& stage = p_.stage();
    hud_ = stage.newGroup(parent);
    hud_->name = "hud";
    platform::Group& hud = *hud_;
    const float rowY = catalogue::uiinterface.uiYdimention;

    // Placed by its left edge at its own size, then resized about its centre.
    auto distanceIcon =
        stage.newImage(hud, catalogue::giftimages.run_icon, game_.g.centerX + kDistanceIconLeftOfCentre, 0);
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
    music_.emplace(game_, hud, kButtonsX, rowY);

    const float side = catalogue::buttons.soundButtonDimention;
    pauseButton_ = stage.newImageAt(hud, catalogue::menuScreen.gamePause, side, side, kButtonsX, kPauseY);
    pauseButton_->name = "pause";
    // It answers the end of any touch released over it, wherever the touch began, and the same
    // touches on every screen, so that a run recorded on one plays again alike on another: a finger's
    // reach about wherever a screen may show it (at its place, or inward to be whole), up to halfway
    // to the music button above it.
    pauseButton_->onRelease = std::move(onPause);
    pauseButton_->touchArea = platform::DisplayObject::TouchArea{
        .left = kButtonsX - side / 2 - kFingerReach,
        .top = (rowY + side / 2 + kPauseY - side / 2) / 2,
        .right = kButtonsX + kFingerReach,
        .bottom = kPauseY + kFingerReach,
    };
    fitControls();
}

void RunHud::fitControls() {
    // The power-up rows and the right-hand buttons straddle the content area's edges: on a screen
    // with too little margin there they come inward just enough to show whole.
    const auto& screen = p_.screen();
    hudScreen_ = screen;
    const float rowShift = platform::wholeAcross(screen, kPowerUpIconX, kPowerUpIconSide) - kPowerUpIconX;
    magnetIcon_->x = shieldIcon_->x = kPowerUpIconX + rowShift;
    magnetSeconds_->x = shieldSeconds_->x = kPowerUpSecondsX + rowShift;
    pauseButton_->x = platform::wholeAcross(screen, kButtonsX, pauseButton_->width());
    music_->fitScreen();
}

void RunHud::update(const Player& hero) {
    // A window resized or a phone turned during the run.
    if (p_.screen() != hudScreen_) {
        fitControls();
    }
    livesText_->setText(std::to_string(hero.lives + 1));
    distanceText_->setText(std::to_string(static_cast<std::int64_t>(std::floor(hero.x / 10))));
}

void RunHud::showPowerUp(PowerUpRow row, bool on, std::int64_t seconds) {
    platform::DisplayObject& icon = row == PowerUpRow::Magnet ? *magnetIcon_ : *shieldIcon_;
    platform::Text& text = row == PowerUpRow::Magnet ? *magnetSeconds_ : *shieldSeconds_;
    if (seconds >= 1) {
        text.setText(std::to_string(seconds));
    }
    icon.visible = text.visible = on;
}

bool RunHud::pauseButtonAt(float x, float y) const {
    return pauseButton_->answersTouchAt(x, y);
}

} // namespace tolvex::run
