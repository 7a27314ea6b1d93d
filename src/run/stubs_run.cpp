#include "run/run_scene.h"

#include "app/placeholder_scene.h"

namespace tolvex::run {

std::unique_ptr<platform::Scene> makeRunScene(app::Game& game, Mode mode) {
    return app::makePlaceholderScene(game, mode == Mode::Free ? "play" : "worldcompetition");
}

std::unique_ptr<platform::Scene> makeDiescreen(app::Game& game) { return app::makePlaceholderScene(game, "diescreen"); }

} // namespace tolvex::run
