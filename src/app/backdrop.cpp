#include "app/backdrop.h"

#include "app/catalogue.h"

namespace tolvex::app {

namespace {
constexpr float kCentreX = platform::kContentWidth / 2;
}

platform::ImagePtr newSky(platform::Stage& stage, platform::Group& parent) {
    auto sky = stage.newImage(parent, catalogue::screenElements.sky);
    sky->x = kCentreX;
    sky->setTopLeft(sky->left(), 0);
    sky->continuesToScreenTop = true;
    return sky;
}

Backdrop buildVillageBackdrop(Game& game, platform::Group& parent, BackdropOpacity opacity) {
    auto& stage = game.platform.stage();
    Backdrop b;
    b.sky = newSky(stage, parent);
    b.far2 = stage.newImage(parent, catalogue::backgrounds_village.far2);
    b.far2->x = kCentreX;
    b.far2->y = 0;
    b.far = stage.newImage(parent, catalogue::backgrounds_village.far);
    b.far->x = kCentreX;
    b.far->y = 250;
    b.near1 = stage.newImageAt(parent, catalogue::backgrounds_village.near1, 970, 250, kCentreX, 200);
    b.near1->continuesToScreenBottom = true;
    if (opacity == BackdropOpacity::Dimmed) {
        parent.backing = kSnowMist;
        b.sky->alpha = 0.6f;
        b.far2->alpha = b.far->alpha = b.near1->alpha = 0.7f;
    }
    return b;
}

} // namespace tolvex::app
