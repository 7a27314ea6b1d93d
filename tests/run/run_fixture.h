#pragma once

#include "app/catalogue.h"
#include "run/run.h"
#include "run/run_test_api.h"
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

/// Takes every platform, block and bonus away, and lays one platform on every level far ahead, so
/// that no new one is made near the hero: what a test lays after this is all there is.
inline void emptyCourse(RunScene& run) {
    Course& course = RunSceneTestApi(run).course();
    course.clear();
    for (int l = 1; l <= kLevels; ++l) {
        course.lay_ground({1e6, levelTop(l)}, l, 3);
    }
}

/// Empties the course and lays one platform with `middlePieces` middle pieces on `level`, under the
/// hero as it drops at the start, and lets the hero land on it.
inline Ground& layBareCourse(GameHarness& h, RunScene& run, int level = 5, int middlePieces = 300) {
    emptyCourse(run);
    Ground& g =
        RunSceneTestApi(run).course().lay_ground({run.hero().x - 50, levelTop(level)}, level, middlePieces);
    EXPECT_TRUE(h.runUntil([&] { return run.hero().state == HeroState::Run; }, 60))
        << "the hero lands on the platform the test laid, on level " << level;
    return g;
}

/// A bonus whose centre lies on the hero's centre point: collected at the next step.
inline Bonus& layBonusOnHero(RunScene& run, BonusKind kind) {
    const Point c = run.hero().centre();
    Bonus& b = RunSceneTestApi(run).course().add_bonus(c, kind);
    // Spawned by a point under it: move it where the test wants it.
    b.view->x = static_cast<float>(c.x);
    b.view->y = static_cast<float>(c.y);
    return b;
}

/// A block right in the hero's way on the platform it runs on: hit at the next step.
inline void layBlockAhead(RunScene& run) {
    RunSceneTestApi(run).course().add_block({run.hero().x + 10, run.hero().y - 8});
}

/// The last life goes at the next step: as many blocks ahead as the hero has lives, and one.
inline void layFatalHit(RunScene& run) {
    EXPECT_FALSE(run.powerUps().shieldOn) << "a shield would keep the last life";
    for (int i = 0; i <= run.hero().lives; ++i) {
        layBlockAhead(run);
    }
}

/// Plays on until the run hands over to its after-run scene, and gives the hero's distance at the
/// end, the one the award was reckoned from. The run is let go at the end of that very frame, so
/// whatever a test wants to see of it then, `atTheEnd` looks at, from a frame listener after the
/// run's own step.
inline double untilTheRunEnds(GameHarness& h, RunScene& run, const std::function<void()>& atTheEnd = {}) {
    const std::string scene = run.mode().scene;
    double x = run.hero().x;
    bool over = false;
    platform::ListenerId watch = 0;
    watch = h.p().frames.add([&] {
        x = run.hero().x;
        if (h.scene() != scene) {
            over = true;
            if (atTheEnd) {
                atTheEnd();
            }
            h.p().frames.remove(watch);
        }
    });
    const bool ended = h.runUntil([&] { return over; }, 2 * kSettleFrames + 60);
    if (!ended) {
        h.p().frames.remove(watch);
    }
    EXPECT_TRUE(ended) << "the run should have ended";
    return x;
}

/// Ends the run as play does, by the last life lost at the next step: see `untilTheRunEnds`.
inline double endByLastLife(GameHarness& h, RunScene& run, const std::function<void()>& atTheEnd = {}) {
    layFatalHit(run);
    return untilTheRunEnds(h, run, atTheEnd);
}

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

    const Player& hero() const { return run->hero(); }
    /// The course as tests lay it by hand.
    Course& course() { return RunSceneTestApi(*run).course(); }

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

    Ground& bareCourse(int level = 5, int middlePieces = 300) {
        return layBareCourse(h, *run, level, middlePieces);
    }
    /// The platform under the hero goes: it falls out of the course, 116 units below the lowest
    /// level's top (in 18 steps or so from there).
    void openTrapdoor() { emptyCourse(*run); }
    void blockAhead() { layBlockAhead(*run); }
    Bonus& bonusOnHero(BonusKind kind) { return layBonusOnHero(*run, kind); }

    /// Gives the hero a magnet or a shield the way the game does: it collects one, at the next step.
    void takePowerUp(BonusKind kind) {
        bonusOnHero(kind);
        h.frames(1);
        const PowerUps& u = run->powerUps();
        EXPECT_TRUE(kind == BonusKind::Magnet ? u.magnetOn : u.shieldOn) << bonusTypeName(kind) << " taken";
    }

    /// Where the world layer (the course and the hero) lies on the screen, as the dump tells it.
    Point camera() {
        const nlohmann::json world = h.dump()["run"]["localGroup"];
        return {world["x"].get<double>(), world["y"].get<double>()};
    }

    void fatalHitNext() { layFatalHit(*run); }
    /// After the end the run is gone: `run` and `hero()` may no longer be used.
    double endByLastLife(const std::function<void()>& atTheEnd = {}) {
        return run::testing::endByLastLife(h, *run, atTheEnd);
    }
    double untilTheRunEnds(const std::function<void()>& atTheEnd = {}) {
        return run::testing::untilTheRunEnds(h, *run, atTheEnd);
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
