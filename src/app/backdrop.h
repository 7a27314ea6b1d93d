#pragma once

#include "app/game.h"
#include "platform/engine/display.h"

namespace tolvex::app {

enum class BackdropOpacity { Opaque, Dimmed };

struct Backdrop {
    platform::ImagePtr sky, far2, far, near1;
};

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
