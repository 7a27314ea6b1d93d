#pragma once

#include "app/scenes.h"

#include <memory>

namespace tolvex::screens {

std::unique_ptr<platform::Scene> makeMenu(app::Game& game);
std::unique_ptr<platform::Scene> makeSelectgame(app::Game& game);
std::unique_ptr<platform::Scene> makeFreemodeHelp(app::Game& game);
std::unique_ptr<platform::Scene> makeWorldcompetitionHelp(app::Game& game);
std::unique_ptr<platform::Scene> makeAfterplay(app::Game& game);

} // namespace tolvex::screens
