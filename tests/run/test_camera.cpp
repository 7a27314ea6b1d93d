#include "app/backdrop.h"
#include "run/camera.h"
#include "run_fixture.h"

namespace tolvex::run::testing {
namespace {

namespace catalogue = app::catalogue;

TEST(RunCameraTest, HeroStandsWhereItsLivesPutIt) {
    struct Case {
        int lives;
        double moving;
        double screenX;
    };
    const Case cases[] = {{0, 0, 50}, {3, 0, 200}, {5, 0, 300},  {6, 0, 300},
                          {-1, 0, 0}, {3, 1, 250}, {4, -1, 200}, {5, 0.5, 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lives) + " lives, moving " + std::to_string(c.moving));
        EXPECT_NEAR(worldXFor(1234, c.lives, c.moving) + 1234, c.screenX, 1e-9);
    }
    // The knock-back wears off by a thirtieth per step, down to 0 and no further.
    struct Wear {
        double moving, after;
    };
    for (const auto& w :
         {Wear{1, 29.0 / 30}, Wear{-1, -29.0 / 30}, Wear{0, 0}, Wear{0.01, 0}, Wear{-0.01, 0}}) {
        EXPECT_NEAR(knockBackAfterStep(w.moving), w.after, 1e-12) << w.moving;
    }
}

TEST(RunCameraTest, FollowsTheFeetBetweenAThirdAndFiveSixthsWithinTheCourse) {
    struct Case {
        double worldY, feetY;
        double after;
    };
    const Case cases[] = {
        {0, 100, 0},                   // near the top: no world above 0 is shown
        {0, 400, 320.0 * 5 / 6 - 400}, // held at five sixths of the screen
        {0, 1000, -640},               // near the bottom: nothing below 960 is shown
        {-640, 1059, -640},
        {-100, 300, -100},            // within the band the camera does not move
        {-100, 200, 320.0 / 3 - 200}, // above the band: brought back to its top edge
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(worldYFor(c.worldY, c.feetY), c.after, 1e-4) << "feet at " << c.feetY;
    }
}

TEST(RunCameraTest, TheRunsWorldLayerFollowsTheHeroEveryStep) {
    RunHarness r;
    r.bareCourse();
    for (int i = 0; i < 60; ++i) {
        r.h.frames(1);
        const Player& pl = r.hero();
        // The step places the camera before it wears the knock-back and moves nothing after.
        EXPECT_NEAR(r.camera().x, worldXFor(pl.x, pl.lives, 0), 1e-3) << "step " << i;
    }
}

TEST(RunCameraTest, ParallaxLayersMoveAndWrap) {
    RunHarness r;
    r.h.frames(1);
    const auto near = r.h.find(catalogue::backgrounds_village.near1);
    ASSERT_EQ(near.size(), 1u);
    // Placed at 400 and moved by 150 / 10 / 30 = 0.5 in the first step.
    EXPECT_NEAR(near[0]["x"].get<double>(), 399.5, 1e-3);
    // The far layers start beyond their wrap limits and are set back at the first step.
    const auto far = r.h.find(catalogue::backgrounds_village.far);
    const auto far2 = r.h.find(catalogue::backgrounds_village.far2);
    ASSERT_EQ(far.size(), 1u);
    ASSERT_EQ(far2.size(), 1u);
    EXPECT_NEAR(far[0]["x"].get<double>() - far[0]["w"].get<double>() / 2, -100, 1e-3);
    EXPECT_NEAR(far2[0]["x"].get<double>() - far2[0]["w"].get<double>() / 2, -200, 1e-3);

    // Each layer comes back once it has gone past its limit, and only then.
    struct Case {
        const char* name;
        const app::ParallaxLayer& layer;
    };
    for (const auto& c :
         {Case{"far", app::kFarLayer}, Case{"far2", app::kFar2Layer}, Case{"near", app::kNearLayer}}) {
        SCOPED_TRACE(c.name);
        const auto limit = static_cast<float>(c.layer.wrapBelow);
        EXPECT_FLOAT_EQ(app::scrolled(limit + 1, c.layer.divisor, c.layer), limit) << "at the limit: stays";
        EXPECT_FLOAT_EQ(app::scrolled(limit, c.layer.divisor, c.layer), static_cast<float>(c.layer.wrapTo));
    }
    EXPECT_FLOAT_EQ(app::scrolled(400, 60, app::kNearLayer), 398) << "at a tenth of 600 units a second";
}

} // namespace
} // namespace tolvex::run::testing
