#include "shop/shop.h"

#include "app/placeholder_scene.h"

namespace tolvex::shop {

std::unique_ptr<platform::Scene> makeShop(app::Game& game) { return app::makePlaceholderScene(game, "shop"); }

std::unique_ptr<platform::Scene> makeAftershop(app::Game& game) { return app::makePlaceholderScene(game, "aftershop"); }

} // namespace tolvex::shop
