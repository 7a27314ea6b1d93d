#include "support/game_harness.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tolvex::registry {
namespace {

using testing::GameHarness;

struct Point {
    float x;
    float y;
};

// Shows `scene` in a fresh game and lets its fade-in end.
void show(GameHarness& h, const std::string& scene) {
    h.p().scenes().gotoScene(scene);
    h.frames(30);
}

bool complainsOfAnUnknownScene(GameHarness& h) {
    const auto& lines = h.p().log.lines();
    return std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("no scene is registered as") != std::string::npos;
    });
}

// Every button of every screen, each tapped in a game of its own, leads only to scenes and overlays
// that are registered: a misspelt name would otherwise leave the player where they were.
TEST(SceneNames, EveryButtonOfEveryScreenLeadsToARegisteredScene) {
    const std::vector<std::string> names = GameHarness().p().scenes().registeredNames();
    ASSERT_FALSE(names.empty());
    for (const std::string& scene : names) {
        std::vector<Point> buttons;
        {
            GameHarness h;
            show(h, scene);
            const nlohmann::json dump = h.dump();
            for (const auto& o : dump["display"]) {
                if (o.value("tap", false)) {
                    buttons.push_back({o["x"].get<float>(), o["y"].get<float>()});
                }
            }
        }
        for (const Point& b : buttons) {
            GameHarness h;
            show(h, scene);
            h.tap(b.x, b.y);
            h.frames(150);
            EXPECT_FALSE(complainsOfAnUnknownScene(h))
                << "the button at " << b.x << "," << b.y << " of " << scene << ": " << h.dump()["log"];
        }
    }
}

} // namespace
} // namespace tolvex::registry
