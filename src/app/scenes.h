#pragma once

#include "app/game.h"
#include "platform/engine/scene_manager.h"

#include <nlohmann/json.hpp>

namespace tolvex::app {

/// The base of every screen of the game: a scene that knows the game.
class GameScene : public platform::Scene {
public:
    explicit GameScene(Game& g) : game(g), p(g.platform) {}
    /// The run's state for the driver's dump; null for every other screen.
    virtual nlohmann::json dumpRun() const { return nullptr; }

protected:
    Game& game;
    platform::Platform& p;
};

/// Adds the game's parts of the driver's dump: `globals`, `store` (as last saved) and `run`.
void addGameDump(Game& game, nlohmann::json& dump);

} // namespace tolvex::app
