#pragma once

#include "app/scenes.h"

#include <memory>

namespace tolvex::shop {

std::unique_ptr<platform::Scene> makeShop(app::Game& game);
std::unique_ptr<platform::Scene> makeAftershop(app::Game& game);

} // namespace tolvex::shop
