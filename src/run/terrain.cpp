#include "run/run.h"

#include "app/catalogue.h"

#include <algorithm>
#include <cmath>

namespace tolvex::run {

namespace catalogue = app::catalogue;
using platform::kContentHeight;

namespace {

// The parallax layers: how far each moves per step for a speed, and where it wraps.
constexpr double kFarDivisor = 15000, kFarWrapBelow = -500, kFarWrapTo = -100;
constexpr double kFar2Divisor = 6000, kFar2WrapBelow = -400, kFar2WrapTo = -200;
constexpr double kNearDivisor = 30, kNearWrapBelow = -600, kNearWrapTo = 1000;

// The camera keeps the hero's feet between a third and five sixths of the screen's height, and
// shows no world above 0 nor below 960.
constexpr double kFeetHighest = kContentHeight / 3;
constexpr double kFeetLowest = 5 * kContentHeight / 6;
constexpr double kWorldYTop = 0;
constexpr double kWorldYBottom = -2 * kContentHeight;

} // namespace

void RunScene::buildBackgrounds() {
    auto& stage = p.stage();
    // The two far layers are moved and wrapped by their bottom-left corners, the near one by its centre.
    far2_ = stage.newImage(*backgroundgroup_, catalogue::backgrounds_village.far2);
    far2_->x = -250;
    far2_->y = 0;
    far2_->setAnchor(0, 1);
    far_ = stage.newImage(*backgroundgroup_, catalogue::backgrounds_village.far);
    far_->x = -200;
    far_->y = 250;
    far_->setAnchor(0, 1);
    near1_ = stage.newImageAt(*backgroundgroup_, catalogue::backgrounds_village.near1, 970, 250, 400, 200);
}

double RunScene::viewLeft() const {
    return -localGroup_->x;
}

void RunScene::placeCamera() {
    Player& pl = player_;
    // 1 and 2: across, by the lives the camera counts.
    double off = pl.lives + pl.moving;
    if (off > kConst.max_lives) {
        off = kConst.max_lives;
    }
    localGroup_->x = static_cast<float>(-pl.x + kConst.offset + off * kConst.lives_offset);
    // The knock-back wears off over a second.
    const double back = 1.0 / kStepsPerSecond;
    if (pl.moving > 0) {
        pl.moving = std::max(0.0, pl.moving - back);
    } else if (pl.moving < 0) {
        pl.moving = std::min(0.0, pl.moving + back);
    }
    // 3 and 4: up and down, within the course.
    double worldY = localGroup_->y;
    const double feet = worldY + pl.y;
    if (feet < kFeetHighest) {
        worldY = kFeetHighest - pl.y;
    } else if (feet > kFeetLowest) {
        worldY = kFeetLowest - pl.y;
    }
    localGroup_->y = static_cast<float>(std::clamp(worldY, kWorldYBottom, kWorldYTop));
}

void RunScene::updateBackgrounds(double speed) {
    far_->x -= static_cast<float>(speed / kFarDivisor);
    if (far_->x < kFarWrapBelow) {
        far_->x = kFarWrapTo;
    }
    far2_->x -= static_cast<float>(speed / kFar2Divisor);
    if (far2_->x < kFar2WrapBelow) {
        far2_->x = kFar2WrapTo;
    }
    near1_->x -= static_cast<float>(speed / kNearDivisor);
    if (near1_->x < kNearWrapBelow) {
        near1_->x = kNearWrapTo;
    }
}

} // namespace tolvex::run
