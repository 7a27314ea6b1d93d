#include "screens/screens.h"

#include "app/placeholder_scene.h"

namespace tolvex::screens {

std::unique_ptr<platform::Scene> makeMenu(app::Game& game) { return app::makePlaceholderScene(game, "menu"); }

std::unique_ptr<platform::Scene> makeSelectgame(app::Game& game) { return app::makePlaceholderScene(game, "selectgame"); }

std::unique_ptr<platform::Scene> makeFreemodeHelp(app::Game& game) { return app::makePlaceholderScene(game, "showfreemodeHelp"); }

std::unique_ptr<platform::Scene> makeWorldcompetitionHelp(app::Game& game) { return app::makePlaceholderScene(game, "showworldcompetitionHelp"); }

std::unique_ptr<platform::Scene> makeAfterplay(app::Game& game) { return app::makePlaceholderScene(game, "afterplay"); }

} // namespace tolvex::screens
