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

ParallaxLayers newParallaxLayers(platform::Stage& stage, platform::Group& parent,
                                 const ParallaxPlacement& at) {
    ParallaxLayers layers;
    layers.far2 = stage.newImage(parent, catalogue::backgrounds_village.far2);
    layers.far2->x = at.far2X;
    layers.far2->y = 0;
    layers.far = stage.newImage(parent, catalogue::backgrounds_village.far);
    layers.far->x = at.farX;
    layers.far->y = 250;
    if (at.farByBottomLeft) {
        layers.far2->setAnchor(0, 1);
        layers.far->setAnchor(0, 1);
    }
    layers.near1 = newNearLayer(stage, parent, at.near1X);
    return layers;
}

platform::ImagePtr newNearLayer(platform::Stage& stage, platform::Group& parent, float x) {
    auto near = stage.newImageAt(parent, catalogue::backgrounds_village.near1, kNearLayerWidth, 250, x, 200);
    near->continuesToScreenBottom = true;
    return near;
}

Backdrop buildVillageBackdrop(Game& game, platform::Group& parent, BackdropOpacity opacity) {
    auto& stage = game.platform.stage();
    Backdrop b;
    b.sky = newSky(stage, parent);
    auto layers = newParallaxLayers(stage, parent, {kCentreX, kCentreX, kCentreX, false});
    b.far2 = std::move(layers.far2);
    b.far = std::move(layers.far);
    b.near1 = std::move(layers.near1);
    if (opacity == BackdropOpacity::Dimmed) {
        parent.backing = kSnowMist;
        b.sky->alpha = 0.6f;
        b.far2->alpha = b.far->alpha = b.near1->alpha = 0.7f;
    }
    return b;
}

} // namespace tolvex::app
