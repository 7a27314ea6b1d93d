#pragma once

#include "app/game.h"

namespace tolvex::registry {

/// Registers every scene of the game by name with the game's scene manager. Whoever starts the
/// game calls it before `Game::start`: the app layer knows no screen.
void registerScenes(app::Game& game);

} // namespace tolvex::registry
