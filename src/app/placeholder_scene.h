#pragma once

#include "app/scenes.h"

#include <memory>
#include <string>

namespace tolvex::app {

/// A screen still to be built: shows its name so that navigation can be followed.
std::unique_ptr<platform::Scene> makePlaceholderScene(Game& game, std::string name);

} // namespace tolvex::app
