#include "run/run.h"

#include "app/catalogue.h"
#include "run/camera.h"

#include <algorithm>

namespace tolvex::run {

namespace catalogue = app::catalogue;

namespace {
constexpr float kNearWidth = 970;
// The twin's faded right end lies over the layer's faded left end.
constexpr float kNearTwinSpacing = 880;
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
    near1_ =
        stage.newImageAt(*backgroundgroup_, catalogue::backgrounds_village.near1, kNearWidth, 250, 400, 200);
    // Its snow goes on down to the screen's bottom edge on a screen taller than the content area.
    near1_->continuesToScreenBottom = true;
    // Moved at every step, they glide between the steps; a wrap round is drawn at once.
    far2_->glides = far_->glides = near1_->glides = true;
    // The layer starts with its left end inside a wide screen's left margin: its twin lies left of it
    // and fills that margin until the layer has moved on far enough, and goes at the layer's first
    // wrap, by then far off the screen.
    if (const auto& screen = p.screen(); screen && screen->left < near1_->left()) {
        nearTwin_ = stage.newImageAt(*backgroundgroup_, catalogue::backgrounds_village.near1, kNearWidth, 250,
                                     near1_->x - kNearTwinSpacing, 200);
        nearTwin_->continuesToScreenBottom = true;
        nearTwin_->glides = true;
    }
}

double RunScene::viewLeft() const {
    return -localGroup_->x;
}

double RunScene::screenLeft() const {
    const auto& screen = p.screen();
    return viewLeft() + (screen ? std::min(0.0f, screen->left) : 0.0f);
}

void RunScene::placeCamera() {
    Player& pl = player_;
    // 1 and 2: across, by the lives the camera counts; the knock-back wears off.
    localGroup_->x = static_cast<float>(worldXFor(pl.x, pl.lives, pl.moving));
    pl.moving = knockBackAfterStep(pl.moving);
    // 3 and 4: up and down, within the course.
    localGroup_->y = static_cast<float>(worldYFor(localGroup_->y, pl.y));
}

void RunScene::updateBackgrounds(double speed) {
    far_->x = scrolled(far_->x, speed, kFarLayer);
    far2_->x = scrolled(far2_->x, speed, kFar2Layer);
    const float nearBefore = near1_->x;
    near1_->x = scrolled(near1_->x, speed, kNearLayer);
    if (nearTwin_) {
        nearTwin_->x = near1_->x - kNearTwinSpacing;
        if (near1_->x > nearBefore) {
            nearTwin_->removeSelf();
            nearTwin_.reset();
        }
    }
}

} // namespace tolvex::run
