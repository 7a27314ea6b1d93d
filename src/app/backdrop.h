#pragma once

#include "app/game.h"
#include "platform/display.h"

namespace tolvex::app {

enum class BackdropOpacity { Opaque, Dimmed };

struct Backdrop {
    platform::ImagePtr sky, far2, far, near1;
};

/// The village backdrop most screens put behind their content: sky, far2, far and near1 at their
/// fixed places, fully opaque or dimmed (sky 0.6, the others 0.7). It does not move.
Backdrop buildVillageBackdrop(Game& game, platform::Group& parent, BackdropOpacity opacity);

} // namespace tolvex::app
