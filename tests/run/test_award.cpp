#include "run_fixture.h"

#include "app/saturating.h"

#include <cmath>
#include <limits>

namespace tolvex::run::testing {
namespace {

TEST(RunGeometryTest, DistanceAndRectangleEdges) {
    EXPECT_DOUBLE_EQ(distance({0, 0}, {3, 4}), 5);
    EXPECT_DOUBLE_EQ(distance({-1, -1}, {-1, -1}), 0);
    const Rect r{465, 55, 495, 85};
    struct Case {
        Point p;
        bool inside;
    };
    const Case cases[] = {{{465, 55}, true},    {{495, 85}, true},    {{480, 70}, true},
                          {{464.9, 70}, false}, {{480, 85.1}, false}, {{480, 30}, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(is_in_rect(c.p, r), c.inside) << c.p.x << "," << c.p.y;
    }
}

TEST(RunAwardTest, DistanceAndTallyTurnIntoCoinsPerMode) {
    constexpr double kHuge = 1e300;
    struct Case {
        Mode mode;
        double x, tally;
        std::int64_t award;
    };
    const Case cases[] = {
        {Mode::Free, 3200, 1600, 4},         // 3 + 1: each quotient loses its fraction
        {Mode::Competition, 3200, 1600, 48}, // 32 + 16
        {Mode::Free, 200, 0, 1},             // an early end still earns the smallest award
        {Mode::Free, 999, 999, 1},           // 0 + 0, raised to 1
        {Mode::Free, 1999, 1000, 2},
        {Mode::Competition, 50, 0, 1},
        {Mode::Competition, 1099, 250, 12},
        {Mode::Free, 2500, kHuge, std::numeric_limits<std::int64_t>::max()}, // saturates, never wraps
        {Mode::Free, 2500, -kHuge, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runMode(c.mode).award(c.x, c.tally), c.award)
            << runMode(c.mode).scene << " x=" << c.x << " tally=" << c.tally;
    }
}

TEST(RunAwardTest, ARunsEndGivesItsAwardToItsMode) {
    for (const char* scene : {"play", "worldcompetition"}) {
        SCOPED_TRACE(scene);
        RunHarness r(scene);
        const bool free = std::string(scene) == "play";
        r.h.g().totalcoins = 50;
        r.h.game().savePrefs();
        const auto storeBefore = r.h.dump()["store"];
        r.h.g().temptotalcoins = 7;
        (free ? r.h.game().addmetersFree : r.h.game().addmetersCompetition) = 2000;
        const double x = r.endByLastLife();
        const std::int64_t award = runMode(free ? Mode::Free : Mode::Competition).award(x, 2000);
        const auto& g = r.h.g();
        EXPECT_EQ(r.h.scene(), free ? "afterplay" : "afterworldcompetition");
        if (free) {
            EXPECT_EQ(g.temptotalcoins, award);
            EXPECT_EQ(g.totalcoins, 50 + award);
            EXPECT_EQ(r.h.dump()["store"]["totalcoins"], 50 + award)
                << "a free run's coins are saved at once";
        } else {
            EXPECT_EQ(g.tempworldcompetitiontotalcoins, award);
            EXPECT_EQ(g.totalcoins, 50);
            EXPECT_EQ(g.temptotalcoins, 7) << "the free result is not touched by a competition run";
            EXPECT_EQ(r.h.dump()["store"], storeBefore) << "nothing is saved after a competition run";
        }
    }
}

TEST(RunAwardTest, FreeAwardAddsToTheStoredCoinsNotToStaleOnes) {
    RunHarness r;
    r.h.game().prefs.setInt("totalcoins", 100);
    r.h.game().prefs.save();
    r.h.g().totalcoins = 5; // out of date: the end of the run reloads the store first
    r.h.game().addmetersFree = 2000;
    r.endByLastLife();
    EXPECT_EQ(r.h.g().temptotalcoins, 2) << "the run ends short of 1000: all of it is the tally's";
    EXPECT_EQ(r.h.g().totalcoins, 102);
}

// Stored values are taken as they are; whatever they are, the sums made of them stay in range (the
// sanitizer build turns any overflow here into a failure).
TEST(RunAwardTest, SumsAtTheEdgesOfTheRangeSaturate) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    struct Case {
        std::int64_t coins, level, giftValue;
        double tally;
        std::int64_t savedCoins, magnetTime;
    };
    // Every run here ends short of 1000: its distance adds nothing.
    const Case cases[] = {
        {kMax, kMax, 1, 0, kMax, kMax},              // a balance at the limit plus a run stays there
        {kMax - 1, 1, 1, 1e300, kMax, 4},            // a tally far beyond any whole number
        {kMin, kMin, 1, -1e300, kMin + 1, kMin + 3}, // below: the award is still at least 1
        {0, 3, 1, 2000, 2, 6},                       // an ordinary run
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.coins) + " " + std::to_string(c.level));
        RunHarness r("play", {}, [&](GameHarness& h) {
            auto& prefs = h.game().prefs;
            prefs.setInt("totalcoins", c.coins);
            prefs.setInt("magnetvalue", c.level);
            prefs.setInt("shieldValue", c.level);
            prefs.setInt("giftValue", c.giftValue);
            ASSERT_TRUE(prefs.save());
            h.game().loadPrefs();
        });
        ASSERT_NE(r.run, nullptr);
        EXPECT_EQ(r.run->dumpRun()["magnetInitialTime"], c.magnetTime);
        EXPECT_EQ(r.run->dumpRun()["shieldInitialTime"], c.magnetTime);
        r.h.game().addmetersFree = c.tally;
        r.endByLastLife();
        EXPECT_EQ(r.h.dump()["store"]["totalcoins"], c.savedCoins);
    }
    EXPECT_EQ(app::saturatingFloor(std::nan("")), 0);
    EXPECT_EQ(app::saturatingFloor(-0.5), -1);
    EXPECT_EQ(app::saturatingAdd(kMin, -1), kMin);
}

TEST(RunAwardTest, GiftTallyLivesAcrossRunsAndIsKeptPerMode) {
    HarnessOptions options;
    options.seed = 3;
    GameHarness h(options);
    h.g().giftValue = 3;
    auto& scenes = h.p().scenes();
    const auto collectOneGift = [&](const char* scene) {
        scenes.gotoScene(scene);
        auto* run = h.currentScene<RunScene>();
        EXPECT_EQ(run->dumpRun()["giftCurrentValue"], 3);
        layBonusOnHero(*run, BonusKind::XmasGift);
        h.frames(1);
        return run;
    };
    collectOneGift("play");
    EXPECT_DOUBLE_EQ(h.game().addmetersFree, 3);
    scenes.gotoScene("menu");
    auto* second = collectOneGift("play");
    EXPECT_DOUBLE_EQ(second->addmeters(), 6) << "a new run goes on counting the gifts of the earlier ones";
    scenes.gotoScene("menu");
    collectOneGift("worldcompetition");
    EXPECT_DOUBLE_EQ(h.game().addmetersCompetition, 3);
    EXPECT_DOUBLE_EQ(h.game().addmetersFree, 6) << "the competition keeps a tally of its own";

    // The tally counts towards the award of the run that ends: 1000 of it is one coin.
    h.game().addmetersFree = 1997;
    auto* third = collectOneGift("play");
    endByLastLife(h, *third);
    EXPECT_EQ(h.g().temptotalcoins, 2);
}

TEST(RunModeTest, EachSceneRunsItsOwnMode) {
    struct Case {
        const char* scene;
        float frameWidth;
    };
    for (const auto& c : {Case{"play", 419.0f / 6}, Case{"worldcompetition", 418.0f / 6}}) {
        RunHarness r(c.scene);
        EXPECT_STREQ(r.run->mode().scene, c.scene);
        EXPECT_FLOAT_EQ(r.hero().sprites[1]->sequence().frameWidth, c.frameWidth) << "jump sheet";
        EXPECT_FLOAT_EQ(r.hero().sprites[2]->sequence().frameWidth, c.frameWidth) << "double jump sheet";
    }
}

} // namespace
} // namespace tolvex::run::testing
