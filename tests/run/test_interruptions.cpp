/*
 * Feeds made-up SDL events to a platform::sdl::Input built over the headless game and checks what
 * they do to the run and to the screen. An interruption must pause a run at once under the
 * "diescreen" overlay, from which a tap on the resume button leads back; outside a run it must
 * change nothing. The portrait hint follows the window's size and lies over that overlay, so it
 * must go before the resume button can answer.
 */
#include "app/portrait_hint.h"
#include "platform/sdl/input.h"
#include "run_fixture.h"

#include <SDL.h>

namespace tolvex::run::testing {
namespace {

namespace catalogue = app::catalogue;

SDL_Event windowEvent(Uint8 what, int w = 0, int h = 0) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    e.window.data1 = w;
    e.window.data2 = h;
    return e;
}

SDL_Event appEvent(Uint32 type) {
    SDL_Event e{};
    e.type = type;
    return e;
}

// Both halves matter: a run stopped without its overlay would offer no button to go on with, so it
// does not count as paused here.
bool paused(RunHarness& r) {
    return r.run->state() == RunState::Pause && r.h.p().scenes().overlay() == "diescreen";
}

// Each way the window's events say the player was taken away, as the window's loop hands them on.
const struct {
    const char* name;
    SDL_Event event;
} kInterruptions[] = {
    {"focus lost", windowEvent(SDL_WINDOWEVENT_FOCUS_LOST)},
    {"minimised", windowEvent(SDL_WINDOWEVENT_MINIMIZED)},
    {"hidden", windowEvent(SDL_WINDOWEVENT_HIDDEN)},
    {"sent to the background", appEvent(SDL_APP_WILLENTERBACKGROUND)},
};

TEST(InterruptionTest, ARunComesBackPausedUnderItsOverlayAndResumesWithItsButton) {
    for (const auto& c : kInterruptions) {
        SCOPED_TRACE(c.name);
        RunHarness r;
        r.bareCourse();
        r.h.frames(10);
        platform::sdl::Input input(r.h.p(), nullptr, nullptr);
        const double x = r.hero().x;
        // No frame runs between the event and the checks below, so the pause has to happen inside
        // handle itself and not at the next step.
        input.handle(c.event);
        EXPECT_TRUE(paused(r)) << "paused the moment the player was taken away";
        EXPECT_FALSE(r.playing(catalogue::sounds.run));
        r.h.frames(kSettleFrames + 30);
        EXPECT_DOUBLE_EQ(r.hero().x, x) << "nothing moved meanwhile";
        // Another interruption on top changes nothing: the one overlay stays.
        input.handle(c.event);
        r.h.frames(kSettleFrames);
        EXPECT_TRUE(paused(r));
        // Counts the panels on display, as a second overlay laid over the first would still
        // satisfy paused().
        EXPECT_EQ(r.h.find(catalogue::buttons.pausedbackground).size(), 1u);

        r.h.tap(places::kOverlayResumeX, places::kOverlayButtonsY);
        ASSERT_TRUE(r.h.runUntil([&] { return !r.h.p().scenes().overlay(); }, 20));
        EXPECT_EQ(r.run->state(), RunState::Running);
        EXPECT_GT(r.hero().x, x) << "the run goes on from where it stood";
    }
}

TEST(InterruptionTest, OutsideARunTheScreenComesBackAsItWas) {
    for (const char* scene : {"menu", "selectgame", "shop", "afterplay"}) {
        SCOPED_TRACE(scene);
        GameHarness h;
        h.p().scenes().gotoScene(scene);
        h.frames(kSettleFrames);
        const auto before = h.dump()["display"];
        h.p().interrupt();
        h.frames(1);
        EXPECT_EQ(h.scene(), scene);
        EXPECT_FALSE(h.p().scenes().overlay());
        EXPECT_EQ(h.dump()["display"].size(), before.size()) << "nothing opened over the screen";
    }
}

TEST(PortraitHintTest, UprightTheGamePausesUnderTheHintAndTurnedBackItIsAsItWas) {
    RunHarness r;
    r.bareCourse();
    r.h.frames(10);
    app::PortraitHint hint(r.h.game());
    platform::sdl::Input input(r.h.p(), nullptr, nullptr);
    const double x = r.hero().x;
    const auto hintShown = [&] { return !r.h.find(app::PortraitHint::kText).empty(); };
    EXPECT_FALSE(hintShown());

    // 390 by 844 is taller than wide, which brings the hint. Width alone does not decide: further
    // down, 390 by 300 takes it away again, being wider than tall.
    input.handle(windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 390, 844));
    EXPECT_TRUE(hintShown());
    EXPECT_TRUE(paused(r));
    r.h.frames(kSettleFrames);
    // The phone turns on its side, over and over, and the hint takes every touch.
    std::vector<float> turns;
    // Takes eight samples, at frames 0, 10 and so on to 70. The turn has to stand at exactly 90
    // and exactly 0 on some of them, as no tolerance is given.
    for (int f = 0; f < 80; f += 10) {
        turns.push_back(r.h.find(catalogue::buttons.helpbackground).back()["rotation"].get<float>());
        r.h.frames(10);
    }
    EXPECT_EQ(*std::max_element(turns.begin(), turns.end()), 90) << "upright";
    EXPECT_EQ(*std::min_element(turns.begin(), turns.end()), 0) << "flat";
    r.h.tap(places::kOverlayResumeX, places::kOverlayButtonsY);
    r.h.frames(kSettleFrames);
    EXPECT_TRUE(paused(r)) << "the overlay beneath the hint takes no tap";

    input.handle(windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 844, 390));
    EXPECT_FALSE(hintShown());
    EXPECT_TRUE(paused(r)) << "turned back, the run stays paused";
    EXPECT_DOUBLE_EQ(r.hero().x, x);
    // The same tap that did nothing under the hint now resumes the run, which shows that the hint
    // was what held it back.
    r.h.tap(places::kOverlayResumeX, places::kOverlayButtonsY);
    ASSERT_TRUE(r.h.runUntil([&] { return !r.h.p().scenes().overlay(); }, 20));
    EXPECT_EQ(r.run->state(), RunState::Running);

    // On the menu the hint comes and goes, and leaves the menu as it was.
    r.h.p().scenes().gotoScene("menu");
    r.h.frames(kSettleFrames);
    input.handle(windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 390, 844));
    EXPECT_TRUE(hintShown());
    input.handle(windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 390, 300));
    EXPECT_FALSE(hintShown());
    EXPECT_EQ(r.h.scene(), "menu");
    EXPECT_FALSE(r.h.p().scenes().overlay());
}

} // namespace
} // namespace tolvex::run::testing
