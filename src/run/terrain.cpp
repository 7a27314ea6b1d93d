#include "run/run.h"

#include "run/camera.h"

#include <algorithm>

namespace tolvex::run {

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
    parallax_.scroll(speed);
}

} // namespace tolvex::run
