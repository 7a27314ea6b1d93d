#include "run/run.h"

#include "app/backdrop.h"
#include "app/catalogue.h"
#include "run/camera.h"

#include <algorithm>

namespace tolvex::run {

namespace catalogue = app::catalogue;

void RunScene::buildBackgrounds() {
    auto& stage = p.stage();
    // The two far layers are moved and wrapped by their bottom-left corners, the near one by its centre.
    auto layers = app::newParallaxLayers(stage, *backgroundgroup_, {-250, -200, 400, true});
    far2_ = std::move(layers.far2);
    far_ = std::move(layers.far);
    near1_ = std::move(layers.near1);
    // Moved at every step, they glide between the steps; a wrap round is drawn at once.
    far2_->glides = far_->glides = near1_->glides = true;
    // The layer starts with its left end inside a wide screen's left margin: its twin lies left of it
    // and fills that margin until the layer has moved on far enough, and goes at the layer's first
    // wrap, by then far off the screen.
    if (const auto& screen = p.screen(); screen && screen->left < near1_->left()) {
        nearTwin_ = app::newNearLayer(stage, *backgroundgroup_, near1_->x - app::kNearTwinSpacing);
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
    far_->x = app::scrolled(far_->x, speed, app::kFarLayer);
    far2_->x = app::scrolled(far2_->x, speed, app::kFar2Layer);
    const float nearBefore = near1_->x;
    near1_->x = app::scrolled(near1_->x, speed, app::kNearLayer);
    if (nearTwin_) {
        nearTwin_->x = near1_->x - app::kNearTwinSpacing;
        if (near1_->x > nearBefore) {
            nearTwin_->removeSelf();
            nearTwin_.reset();
        }
    }
}

} // namespace tolvex::run
