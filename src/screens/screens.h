#pragma once

#include "app/scenes.h"

#include <memory>

namespace tolvex::screens {

std::unique_ptr<platform::Scene> makeMenu(app::Game& game);
std::unique_ptr<platform::Scene> makeSelectgame(app::Game& game);
std::unique_ptr<platform::Scene> makeFreemodeHelp(app::Game& game);
std::unique_ptr<platform::Scene> makeWorldcompetitionHelp(app::Game& game);
std::unique_ptr<platform::Scene> makeAfterplay(app::Game& game);
/// The pause overlay `diescreen`, laid over a run.
std::unique_ptr<platform::Scene> makeDiescreen(app::Game& game);

} // namespace tolvex::screens
