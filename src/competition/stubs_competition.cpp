#include "competition/competition.h"

#include "app/placeholder_scene.h"

namespace tolvex::competition {

std::unique_ptr<platform::Scene> makeStats(app::Game& game) { return app::makePlaceholderScene(game, "stats"); }

std::unique_ptr<platform::Scene> makeMystats(app::Game& game) { return app::makePlaceholderScene(game, "mystats"); }

std::unique_ptr<platform::Scene> makeUserDetails(app::Game& game) { return app::makePlaceholderScene(game, "userDetails"); }

std::unique_ptr<platform::Scene> makeInitialUserDetails(app::Game& game) { return app::makePlaceholderScene(game, "initialuserdetails"); }

std::unique_ptr<platform::Scene> makeAfterworldcompetition(app::Game& game) { return app::makePlaceholderScene(game, "afterworldcompetition"); }

} // namespace tolvex::competition
