#include "run_fixture.h"

#include <array>

namespace tolvex::run::testing {
namespace {

namespace catalogue = app::catalogue;
using platform::DisplayObject;
using platform::Group;
using platform::Kind;

// The first visible object under `g`, front-most last, for which `is` holds.
const DisplayObject* findDrawn(const Group& g, const std::function<bool(const DisplayObject&)>& is) {
    for (const auto& c : g.children()) {
        if (!c->visible) {
            continue;
        }
        if (is(*c)) {
            return c.get();
        }
        if (c->kind() == Kind::Group) {
            if (const DisplayObject* hit = findDrawn(static_cast<const Group&>(*c), is)) {
                return hit;
            }
        }
    }
    return nullptr;
}

bool shows(const DisplayObject& o, const char* asset) {
    return o.kind() == Kind::Image && static_cast<const platform::Image&>(o).asset() == asset;
}

// Between two steps of a run the hero, the course under it and the near layer are drawn on the
// straight line between where the two steps put them, so a display faster than the steps shows
// them moving at every refresh; the wrap of the near layer is drawn at once.
TEST(RunSmoothMotionTest, TheWorldTheHeroAndTheBackdropAreDrawnBetweenTheirLastTwoSteps) {
    RunHarness r;
    const Group& stage = r.h.p().stage();
    r.h.frames(2);
    const DisplayObject* near = findDrawn(
        stage, [](const DisplayObject& o) { return shows(o, catalogue::backgrounds_village.near1); });
    ASSERT_NE(near, nullptr);
    bool moved = false;
    for (int step = 0; step < 90; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const DisplayObject* hero = findDrawn(stage, [](const DisplayObject& o) {
            return o.kind() == Kind::Sprite && o.parent() != nullptr && o.parent()->name == "player";
        });
        // A piece of a platform on the right half of the screen: one the next step keeps.
        const DisplayObject* ground = findDrawn(stage, [](const DisplayObject& o) {
            return shows(o, catalogue::screenElements.ground_center) && platform::worldBox(o).cx > 240;
        });
        ASSERT_NE(hero, nullptr);
        ASSERT_NE(ground, nullptr);
        const std::array<const DisplayObject*, 3> watched{hero, ground, near};
        std::array<platform::WorldBox, 3> before{};
        for (std::size_t i = 0; i < watched.size(); ++i) {
            before[i] = platform::worldBox(*watched[i]);
        }
        r.h.frames(1);
        for (std::size_t i = 0; i < watched.size(); ++i) {
            const auto after = platform::worldBox(*watched[i]);
            const auto start = platform::worldBox(*watched[i], 0);
            const auto half = platform::worldBox(*watched[i], 0.5f);
            EXPECT_NEAR(start.cx, before[i].cx, 1e-3) << i;
            EXPECT_NEAR(start.cy, before[i].cy, 1e-3) << i;
            EXPECT_NEAR(half.cx, (before[i].cx + after.cx) / 2, 1e-3) << i;
            EXPECT_NEAR(half.cy, (before[i].cy + after.cy) / 2, 1e-3) << i;
            moved = moved || std::abs(after.cx - before[i].cx) > 0.1f;
        }
    }
    EXPECT_TRUE(moved);
    EXPECT_TRUE(r.h.p().gliding());

    // The near layer's wrap round, from the left of the screen to beyond its right: at once.
    auto layer = const_cast<DisplayObject&>(*near).shared_from_this();
    layer->x = -590;
    r.h.frames(1);
    float last = layer->x;
    for (int i = 0; i < 60 && layer->x < 900; ++i) {
        last = layer->x;
        r.h.frames(1);
    }
    ASSERT_GT(layer->x, 900) << "wrapped";
    ASSERT_LT(last, -595);
    EXPECT_FLOAT_EQ(platform::worldBox(*layer, 0.5f).cx, platform::worldBox(*layer).cx);
    EXPECT_FLOAT_EQ(platform::worldBox(*layer, 0).cx, platform::worldBox(*layer).cx);
}

} // namespace
} // namespace tolvex::run::testing
