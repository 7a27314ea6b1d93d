#pragma once

#include "app/game.h"
#include "platform/engine/display.h"

namespace tolvex::app {

enum class BackdropOpacity { Opaque, Dimmed };

struct Backdrop {
    platform::ImagePtr sky, far2, far, near1;
};

/// The village's parallax layers, back to front.
struct ParallaxLayers {
    platform::ImagePtr far2, far, near1;
};

/// Where a scene lays the parallax layers: the x of each. The scenes that move them (the menu and
/// the run) hold the two far layers by their bottom-left corners; the still backdrop by their centres.
struct ParallaxPlacement {
    float far2X, farX, near1X;
    bool farByBottomLeft;
};

/// The near layer's width, and how far apart a near layer and its twin lie: the twin's faded end
/// lies over the layer's faded end, so the two read as one village.
inline constexpr float kNearLayerWidth = 970;
inline constexpr float kNearTwinSpacing = 880;

/// far2, far and near1 at their heights (0, 250, 200) and the placement's x, in that order on `parent`.
ParallaxLayers newParallaxLayers(platform::Stage& stage, platform::Group& parent,
                                 const ParallaxPlacement& at);

/// One near layer centred at `x`, its snow going on down to the screen's bottom edge: the layer
/// itself, or a twin that follows it.
platform::ImagePtr newNearLayer(platform::Stage& stage, platform::Group& parent, float x);

/// A parallax layer that moves: how much slower than the speed it is given it scrolls, and where it
/// jumps back to.
struct ParallaxLayer {
    double divisor;
    double wrapBelow, wrapTo;
};

/// The layer's x after a step at `speed`: moved left by speed / divisor, and set back to `wrapTo`
/// once it has gone past `wrapBelow`.
inline float scrolled(float x, double speed, const ParallaxLayer& layer) {
    x -= static_cast<float>(speed / layer.divisor);
    return x < layer.wrapBelow ? static_cast<float>(layer.wrapTo) : x;
}

inline constexpr ParallaxLayer kFarLayer{.divisor = 15000, .wrapBelow = -500, .wrapTo = -100};
inline constexpr ParallaxLayer kFar2Layer{.divisor = 6000, .wrapBelow = -400, .wrapTo = -200};
inline constexpr ParallaxLayer kNearLayer{.divisor = 30, .wrapBelow = -600, .wrapTo = 1000};

/// What the dimmed backdrop lets through: a snowy mist, so that the leaderboard's black rows and the
/// details screens' texts stand out against the night.
inline constexpr platform::Color kSnowMist{200, 206, 230};

/// The night sky behind every village scene and the run: centred on the content area, its top edge
/// at the content area's top, and continuing up to the screen's top edge on a taller screen.
platform::ImagePtr newSky(platform::Stage& stage, platform::Group& parent);

/// The village backdrop most screens put behind their content: sky, far2, far and near1 at their
/// fixed places, fully opaque or dimmed (sky 0.6, the others 0.7, over the snow mist). It does not
/// move.
Backdrop buildVillageBackdrop(Game& game, platform::Group& parent, BackdropOpacity opacity);

} // namespace tolvex::app
