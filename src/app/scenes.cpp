#include "app/scenes.h"

namespace tolvex::app {

void addGameDump(Game& game, nlohmann::json& d) {
    d["globals"] = game.dumpGlobals();
    d["store"] = game.prefs.saved();
    d["run"] = nullptr;
    auto& scenes = game.platform.scenes();
    if (auto* s = dynamic_cast<GameScene*>(scenes.scene(scenes.current()))) {
        d["run"] = s->dumpRun();
    }
}

} // namespace tolvex::app
