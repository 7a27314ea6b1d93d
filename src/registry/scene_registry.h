#pragma once

#include "app/game.h"

namespace tolvex::registry {

/// Registers every scene of the game by name with the game's scene manager, and does nothing else.
/// Whoever starts the game calls it before `Game::start` (the app layer knows no screen), and
/// chooses there what records the runs, if anything (`replay::startRecording` for the player's
/// `replays/`, an in-memory `replay::Recorder`, or none).
void registerScenes(app::Game& game);

} // namespace tolvex::registry
