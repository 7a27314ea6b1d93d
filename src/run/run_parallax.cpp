#include "run/run_parallax.h"

#include "app/backdrop.h"

namespace tolvex::run {

void RunParallax::build(platform::Stage& stage, platform::Group& group,
                        const std::optional<platform::ScreenArea>& screen) {
    // The two far layers are moved and wrapped by their bottom-left corners, the near one by its centre.
    auto layers = app::newParallaxLayers(stage, group, {-250, -200, 400, true});
    far2_ = std::move(layers.far2);
    far_ = std::move(layers.far);
    near1_ = std::move(layers.near1);
    // Moved at every step, they glide between the steps; a wrap round is drawn at once.
    far2_->glides = far_->glides = near1_->glides = true;
    // The layer starts with its left end inside a wide screen's left margin: its twin lies left of it
    // and fills that margin until the layer has moved on far enough, and goes at the layer's first
    // wrap, by then far off the screen.
    if (screen && screen->left < near1_->left()) {
        nearTwin_ = app::newNearLayer(stage, group, near1_->x - app::kNearTwinSpacing);
        nearTwin_->glides = true;
    }
}

void RunParallax::scroll(double speed) {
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
