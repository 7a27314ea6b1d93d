#include "run_fixture.h"

#include "platform/engine/screen.h"

#include <algorithm>
#include <map>
#include <memory>

namespace tolvex::run::testing {
namespace {

namespace catalogue = app::catalogue;
using platform::ScreenArea;

// Phones and tablets either way up, at a phone's three device pixels to a point.
struct DeviceScreen {
    const char* name;
    int w, h;
};
constexpr DeviceScreen kScreens[] = {
    {"19.5:9", 2340, 1080}, {"21:9", 2560, 1080}, {"16:9", 1920, 1080},
    {"3:2", 2160, 1440},    {"4:3", 2048, 1536},  {"portrait", 1080, 2340},
};
constexpr float kPhoneDensity = 3;

// The run on a device screen, its HUD laid out for it.
struct RunOnScreen : RunHarness {
    explicit RunOnScreen(const DeviceScreen& s)
        : RunHarness("play", {}, [&s](GameHarness& g) {
              g.p().setScreen(platform::screenAreaOf(s.w, s.h, kPhoneDensity));
          }) {}
    const ScreenArea& screen() { return *h.p().screen(); }
};

// Where each piece of the course still untouched by the hero ends on the right, in world units.
std::map<const platform::DisplayObject*, std::pair<std::weak_ptr<platform::DisplayObject>, double>>
courseRightEnds(const Course& c) {
    std::map<const platform::DisplayObject*, std::pair<std::weak_ptr<platform::DisplayObject>, double>> ends;
    for (const auto& g : c.grounds()) {
        ends[g->view.get()] = {g->view, g->right()};
    }
    for (const auto& b : c.blocks()) {
        if (!b->used) {
            ends[b->view.get()] = {b->view, b->view->x + 35};
        }
    }
    for (const auto& b : c.bonuses()) {
        if (!b->used && !b->usemagnet) {
            ends[b->view.get()] = {b->view, b->view->x + b->view->width() * b->view->xScale / 2};
        }
    }
    return ends;
}

TEST(DeviceScreenTest, NothingLeavesOrComesInSightAndEveryControlIsWhole) {
    for (const DeviceScreen& s : kScreens) {
        SCOPED_TRACE(s.name);
        RunOnScreen r(s);
        const ScreenArea screen = r.screen();
        RunSceneTestApi api(*r.run);
        // The first two steps lay the course's opening picture (every level's first platform, and
        // the next one where the first ends early) before the run's screen fades in; from then on
        // nothing new may come in sight.
        r.h.frames(2);
        int frame = 0;
        std::size_t keptMost = 0;
        for (; frame < 240 && r.h.scene() == "play"; ++frame) {
            // A hero that never loses, running flat out, lets the course go by fast.
            api.hero().lives = 3;
            api.hero().vx = 600;
            if (api.hero().y > levelTop(8)) {
                api.hero().y = levelTop(2) - 50;
                api.hero().vy = 0;
            }
            const auto before = courseRightEnds(r.run->course());
            r.h.frames(1);
            const double worldX = -r.run->viewLeft();
            keptMost = std::max(keptMost, r.run->course().leaving().size());
            for (const auto& [raw, seen] : before) {
                const auto view = seen.first.lock();
                if (!view || view->isRemoved()) {
                    EXPECT_LT(seen.second + worldX, screen.left)
                        << "frame " << frame << ": gone while in sight";
                }
            }
            for (const auto& g : r.run->course().grounds()) {
                if (before.count(g->view.get()) == 0) {
                    EXPECT_GT(g->x + worldX, screen.right)
                        << "frame " << frame << ": a platform came in sight";
                }
            }
        }

        EXPECT_EQ(frame, 240) << "the run went on";
        if (screen.left < -20) {
            EXPECT_GT(keptMost, 0u) << "the margin showed what the course let go";
        }

        // The controls and the power-up rows show whole; the banner reads whole.
        r.takePowerUp(BonusKind::Magnet);
        r.h.frames(30);
        // The HUD's pictures by their size: a magnet lying on the course shares the icon's picture.
        const auto whole = [&](const char* asset, float layoutX, float w) {
            const auto hits = r.h.find(asset);
            const auto it = std::find_if(hits.begin(), hits.end(),
                                         [w](const nlohmann::json& o) { return o["w"].get<float>() == w; });
            ASSERT_NE(it, hits.end()) << asset;
            const float x = (*it)["x"].get<float>();
            EXPECT_GE(x - w / 2, screen.left - 1e-3f) << asset;
            EXPECT_LE(x + w / 2, screen.right + 1e-3f) << asset;
            // Where the screen has room for it, exactly where the layout puts it.
            if (layoutX - w / 2 >= screen.left && layoutX + w / 2 <= screen.right) {
                EXPECT_FLOAT_EQ(x, layoutX) << asset;
            }
        };
        whole(catalogue::menuScreen.gamePause, 480, 30);
        whole(r.h.game().g.withBackgroundMousic ? catalogue::buttons.soundPause
                                                : catalogue::buttons.soundPlay,
              480, 30);
        whole(catalogue::shopimages.magnet, -10, 25);
        whole(catalogue::texts.magneton, 40, 140);
    }
}

TEST(DeviceScreenTest, OnAPhoneAFingerWideTouchBesideASmallButtonTakesItButNotItsNeighbours) {
    // 44 points at 3 pixels a point are 39 units on a 2340 x 1080 phone: the 30-unit music button
    // answers 4.5 units beyond its edge, but not where the pause button below it answers.
    RunOnScreen r(kScreens[0]);
    r.h.frames(kSettleFrames);
    ASSERT_NEAR(r.screen().unitsOfPoints(platform::Platform::kFingerPoints), 39.1, 0.1);
    const auto& g = r.h.game().g;
    const auto tapAt = [&](float x, float y) {
        r.h.touch(TouchPhase::Began, x, y);
        r.h.touch(TouchPhase::Ended, x, y);
        r.h.frames(1);
    };
    const struct {
        float x, y;
        bool music, pause;
    } cases[] = {
        {480 - 19, 30, true, false},  // beside the music button, within a finger's reach
        {480 - 21, 30, false, false}, // beyond it
        {480 + 15, 49, true, false},  // below it, nearer to it than to the pause button
        {480 + 15, 51, false, true},  // the pause button's own
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        const bool musicBefore = g.withBackgroundMousic;
        tapAt(c.x, c.y);
        EXPECT_EQ(g.withBackgroundMousic != musicBefore, c.music);
        EXPECT_EQ(r.run->state() == RunState::Pause, c.pause);
        if (r.run->state() == RunState::Pause) {
            break;
        }
    }
}

TEST(DeviceScreenTest, ATouchPausesTheRunOrNotAlikeOnEveryScreen) {
    // A recorded run keeps its touches in content units and must play again alike on any screen,
    // wherever each screen shows the pause button and however wide its finger is.
    const struct {
        float x, y;
    } probes[] = {{443, 70}, {442, 70}, {466, 52}, {500, 90}, {480, 49}, {455, 92}};
    const auto pauses = [](RunHarness& r, float x, float y) {
        r.h.frames(kSettleFrames);
        r.h.touch(TouchPhase::Began, x, y);
        r.h.touch(TouchPhase::Ended, x, y);
        r.h.frames(1);
        return r.run->state() == RunState::Pause;
    };
    for (const auto& probe : probes) {
        SCOPED_TRACE(std::to_string(probe.x) + "," + std::to_string(probe.y));
        RunHarness plain;
        const bool paused = pauses(plain, probe.x, probe.y);
        for (const DeviceScreen& s : kScreens) {
            RunOnScreen r(s);
            EXPECT_EQ(pauses(r, probe.x, probe.y), paused) << s.name;
        }
    }
}

} // namespace
} // namespace tolvex::run::testing
