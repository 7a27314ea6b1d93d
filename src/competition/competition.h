#pragma once

#include "app/scenes.h"

#include <memory>

namespace tolvex::competition {

std::unique_ptr<platform::Scene> makeStats(app::Game& game);
std::unique_ptr<platform::Scene> makeMystats(app::Game& game);
std::unique_ptr<platform::Scene> makeUserDetails(app::Game& game);
std::unique_ptr<platform::Scene> makeInitialUserDetails(app::Game& game);
std::unique_ptr<platform::Scene> makeAfterworldcompetition(app::Game& game);

} // namespace tolvex::competition
