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
    struct Case {
        const char* scene;
        double x, tally;
        std::int64_t award;
    };
    const Case cases[] = {
        {"play", 3200, 1600, 4},              // 3 + 1: each quotient loses its fraction
        {"worldcompetition", 3200, 1600, 48}, // 32 + 16
        {"play", 200, 0, 1},                  // an early end still earns the smallest award
        {"play", 999, 999, 1},                // 0 + 0, raised to 1
        {"play", 1999, 1000, 2},
        {"worldcompetition", 50, 0, 1},
        {"worldcompetition", 1099, 250, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.scene) + " x=" + std::to_string(c.x));
        RunHarness r(c.scene);
        const bool free = std::string(c.scene) == "play";
        (free ? r.h.game().addmetersFree : r.h.game().addmetersCompetition) = c.tally;
        r.hero().x = c.x;
        r.run->end_game();
        const auto& g = r.h.g();
        EXPECT_EQ(r.h.scene(), free ? "afterplay" : "afterworldcompetition");
        if (free) {
            EXPECT_EQ(g.temptotalcoins, c.award);
            EXPECT_EQ(g.totalcoins, c.award);
            EXPECT_EQ(r.h.dump()["store"]["totalcoins"], c.award) << "a free run's coins are saved at once";
        } else {
            EXPECT_EQ(g.tempworldcompetitiontotalcoins, c.award);
        }
    }
}

TEST(RunAwardTest, CompetitionRunLeavesCoinsAndStoreAlone) {
    RunHarness r("worldcompetition");
    r.h.g().totalcoins = 50;
    r.h.game().savePrefs();
    const auto storeBefore = r.h.dump()["store"];
    r.h.g().temptotalcoins = 7;
    r.hero().x = 3200;
    r.run->end_game();
    EXPECT_EQ(r.h.g().tempworldcompetitiontotalcoins, 32);
    EXPECT_EQ(r.h.g().totalcoins, 50);
    EXPECT_EQ(r.h.g().temptotalcoins, 7) << "the free result is not touched by a competition run";
    EXPECT_EQ(r.h.dump()["store"], storeBefore) << "nothing is saved after a competition run";
}

TEST(RunAwardTest, FreeAwardAddsToTheStoredCoinsNotToStaleOnes) {
    RunHarness r;
    r.h.game().prefs.setInt("totalcoins", 100);
    r.h.game().prefs.save();
    r.h.g().totalcoins = 5; // out of date: the end of the run reloads the store first
    r.hero().x = 2500;
    r.run->end_game();
    EXPECT_EQ(r.h.g().totalcoins, 102);
    EXPECT_EQ(r.h.g().temptotalcoins, 2);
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
    const Case cases[] = {
        {kMax, kMax, 1, 0, kMax, kMax},              // a balance at the limit plus a run stays there
        {kMax - 1, 1, 1, 1e300, kMax, 4},            // a tally far beyond any whole number
        {kMin, kMin, 1, -1e300, kMin + 1, kMin + 3}, // below: the award is still at least 1
        {0, 3, 1, 1000, 3, 6},                       // an ordinary run: 2 + 1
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
        auto* run = r.run;
        ASSERT_NE(run, nullptr);
        EXPECT_EQ(run->dumpRun()["magnetInitialTime"], c.magnetTime);
        EXPECT_EQ(run->dumpRun()["shieldInitialTime"], c.magnetTime);
        r.h.game().addmetersFree = c.tally;
        run->player().x = 2500;
        run->end_game();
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
        const Point c = run->player().centre();
        run->course().clear();
        run->course().add_bonus({c.x, c.y + 50}, BonusKind::XmasGift);
        run->course().dispatch_bonuses(run->player().centre(), run->powerUps().magnetOn);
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
    h.game().addmetersFree = 997;
    auto* third = collectOneGift("play");
    third->player().x = 1000;
    third->end_game();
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
