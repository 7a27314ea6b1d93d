#pragma once

#include "app/catalogue.h"
#include "run/run.h"
#include "support/game_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace tolvex::run::testing {

using platform::TouchPhase;
using tolvex::testing::GameHarness;
using tolvex::testing::HarnessOptions;

using tolvex::testing::kSettleFrames;
namespace places = tolvex::testing::places;

/// The whole game on the headless platform, gone straight into a run.
struct RunHarness {
    /// `before` runs on the menu, before the run is created (to set upgrade levels, say).
    explicit RunHarness(const char* scene = "play", HarnessOptions options = {},
                        const std::function<void(GameHarness&)>& before = {})
        : h(std::move(options)) {
        if (before) {
            before(h);
        }
        h.p().scenes().gotoScene(scene);
        run = h.currentScene<RunScene>();
        EXPECT_NE(run, nullptr) << scene << " is not a run";
    }

    Player& hero() { return run->player(); }

    /// One of the step's meetings of the hero with its course, on its own.
    void meetGrounds() { run->course().dispatch_grounds(hero()); }
    void meetBlocks() { run->course().dispatch_blocks(hero(), run->powerUps().shieldOn); }
    void meetBonuses() { run->course().dispatch_bonuses(hero().centre(), run->powerUps().magnetOn); }

    /// Natural width of a platform piece, as the course builds with it.
    double pieceWidth(const char* asset) {
        float w = 0, height = 0;
        EXPECT_TRUE(h.p().stage().sizer().naturalSize(asset, w, height)) << asset;
        return w;
    }
    /// Width of a platform with `middles` middle pieces.
    double platformWidth(int middles) {
        return pieceWidth(app::catalogue::screenElements.ground_left) +
               middles * pieceWidth(app::catalogue::screenElements.ground_center) +
               pieceWidth(app::catalogue::screenElements.ground_right);
    }

    /// Takes the generated course away and lays one long platform on `level` under the hero, with
    /// the hero running on it. Every level also gets a platform far ahead, so that no new one is
    /// made near the hero: what the test lays is all there is.
    Ground& bareCourse(int level = 5) {
        run->course().clear();
        for (int l = 1; l <= kLevels; ++l) {
            run->course().lay_ground({1e6, levelTop(l)}, l, 3);
        }
        Ground& g = run->course().lay_ground({hero().x - 100, levelTop(level)}, level, 300);
        standOn(g);
        return g;
    }

    /// Puts the hero's feet on the platform's top and lets one step land it there.
    void standOn(const Ground& g) {
        run->set_player_state(HeroState::Fall);
        hero().y = g.y;
        hero().vy = 0;
        h.frames(1);
        EXPECT_EQ(hero().state, HeroState::Run) << "the hero lands where the test put it";
    }

    /// A block right in the hero's way on the platform it runs on: hit at the next step.
    void blockAhead() { run->course().add_block({hero().x + 10, hero().y - 8}); }

    /// A bonus whose centre lies on the hero's centre point: collected at the next step.
    Bonus& bonusOnHero(BonusKind kind) {
        const Point c = hero().centre();
        Bonus& b = run->course().add_bonus(c, kind);
        // Spawned by a point under it: move it where the test wants it.
        b.view->x = static_cast<float>(c.x);
        b.view->y = static_cast<float>(c.y);
        return b;
    }

    /// Gives the hero a magnet or a shield the way the game does: it collects one.
    void takePowerUp(BonusKind kind) {
        bonusOnHero(kind);
        meetBonuses();
        const PowerUps& u = run->powerUps();
        EXPECT_TRUE(kind == BonusKind::Magnet ? u.magnetOn : u.shieldOn) << bonusTypeName(kind) << " taken";
    }

    /// Where the world layer (the course and the hero) lies on the screen, as the dump tells it.
    Point camera() {
        const nlohmann::json world = h.dump()["run"]["localGroup"];
        return {world["x"].get<double>(), world["y"].get<double>()};
    }

    /// The last life goes at the next step.
    void fatalHitNext() {
        hero().lives = 0;
        EXPECT_FALSE(run->powerUps().shieldOn) << "a shield would keep the last life";
        blockAhead();
    }

    bool playing(const char* asset) {
        const auto all = h.p().audio().playing();
        return std::any_of(all.begin(), all.end(), [&](const auto& s) { return s.asset == asset; });
    }

    GameHarness h;
    RunScene* run = nullptr;
};

/// A visible leaf of the display list showing `assetOrText` near content point (x, y).
inline bool visibleAt(GameHarness& h, const std::string& assetOrText, float x, float y) {
    for (const auto& o : h.find(assetOrText)) {
        if (std::abs(o["x"].get<float>() - x) < 0.01f && std::abs(o["y"].get<float>() - y) < 0.01f) {
            return true;
        }
    }
    return false;
}

} // namespace tolvex::run::testing
