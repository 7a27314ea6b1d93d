#include "app/placeholder_scene.h"

namespace tolvex::app {

namespace {

class PlaceholderScene : public GameScene {
public:
    PlaceholderScene(Game& game, std::string name) : GameScene(game), name_(std::move(name)) {}
    void create(platform::Group& view) override {
        auto t = p.stage().newText(view, name_, 0, 0, 20, true);
        t->x = 240;
        t->y = 160;
    }

private:
    std::string name_;
};

} // namespace

std::unique_ptr<platform::Scene> makePlaceholderScene(Game& game, std::string name) {
    return std::make_unique<PlaceholderScene>(game, std::move(name));
}

} // namespace tolvex::app
