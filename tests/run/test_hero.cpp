/*
 * Checks how the hero moves under touches and keys: the opening fall, landings, held jumps, the
 * one air jump and running off an end. A fresh RunHarness starts with the hero in the air, and
 * bareCourse leaves him running on a platform, so a test picks its starting state by calling it or
 * not. A touch changes the hero's state at once, while his position moves as frames are stepped.
 * World y grows downwards, so a rise is the starting y less the smallest y seen, and an upward
 * speed is negative.
 */
#include "run_fixture.h"

#include <limits>

namespace tolvex::run::testing {
namespace {

namespace catalogue = app::catalogue;

// Touches somewhere on the open screen, away from every button.
constexpr float kOpenX = 200, kOpenY = 200;

TEST(RunHeroTest, StartsFallingFromAboveLevelFive) {
    RunHarness r;
    const Player& pl = r.hero();
    EXPECT_EQ(pl.state, HeroState::Fall) << "the hero should start in the air";
    EXPECT_EQ(pl.lives, 3);
    EXPECT_DOUBLE_EQ(pl.x, 200);
    EXPECT_DOUBLE_EQ(pl.y, 541.5) << "the feet, half the 83-unit sprite below its centre at 500";
    EXPECT_DOUBLE_EQ(pl.vx, 150);
    EXPECT_DOUBLE_EQ(pl.vy, 0);
    EXPECT_FALSE(pl.double_jump_used.has_value());
    // The sprites' centre sits 41.5 above the feet: 541.5 - 41.5 gives the 500 the hero starts at.
    for (const auto& s : pl.sprites) {
        EXPECT_FLOAT_EQ(s->y, -41.5f) << "sprites stand on the group's origin";
    }
    int shown = 0;
    for (const auto& s : pl.sprites) {
        shown += s->visible ? 1 : 0;
    }
    EXPECT_EQ(shown, 1) << "one animation at a time";
    EXPECT_TRUE(pl.sprites[3]->visible) << "the fall animation";
    EXPECT_FALSE(r.playing(catalogue::sounds.run)) << "no run sound until the first landing";

    // The drop at the start lands on level 5, 2.5 units below, and the run sound starts.
    r.course().clear();
    // The platform starts at x 100, behind the hero's 200, so that he comes down on it.
    r.course().lay_ground({100, levelTop(5)}, 5, 10);
    ASSERT_TRUE(r.h.runUntil([&] { return r.hero().state == HeroState::Run; }, 10));
    EXPECT_DOUBLE_EQ(r.hero().y, levelTop(5)) << "the hero should stand on level 5's top";
    // The flag has three states: empty since the start, false after a landing, true once the air
    // jump is spent. An empty optional does not equal false, so this also proves that the landing
    // set it.
    EXPECT_EQ(r.hero().double_jump_used, false) << "a landing gives the air jump back";
    EXPECT_TRUE(r.playing(catalogue::sounds.run));
}

// A jump from the ground, with the touch held for a number of steps, and how high it goes.
double riseOfJump(RunHarness& r, int heldSteps) {
    // The hero must be running here, or the touch would not start a ground jump. With heldSteps 0
    // the touch ends before any frame is stepped, which makes it a tap.
    const double start = r.hero().y;
    double highest = start;
    r.h.touch(TouchPhase::Began, kOpenX, kOpenY);
    for (int i = 0; i < heldSteps; ++i) {
        r.h.frames(1);
        highest = std::min(highest, r.hero().y);
    }
    r.h.touch(TouchPhase::Ended, kOpenX, kOpenY);
    // The climb goes on after the release, so the peak is tracked until the landing. The result of
    // runUntil is dropped: a hero still in the air after 300 steps shows up in the callers' check
    // of his final y.
    r.h.runUntil(
        [&] {
            highest = std::min(highest, r.hero().y);
            return r.hero().state == HeroState::Run;
        },
        300);
    return start - highest;
}

TEST(RunHeroTest, HoldingTheTouchJumpsHigherForAtMost350Ms) {
    struct Case {
        int heldSteps;
        double rise;
    };
    // A tap rises 39; each step of hold adds 6; the hold stops counting after the 10th step.
    const Case cases[] = {{0, 39}, {1, 45}, {6, 75}, {7, 81}, {10, 99}, {25, 99}};
    // The rise is 39 + 6 for each held step, counting 10 at most: 7 steps give 39 + 42 = 81, and
    // 25 give the same 99 as 10.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heldSteps);
        RunHarness r;
        r.bareCourse();
        EXPECT_NEAR(riseOfJump(r, c.heldSteps), c.rise, 1e-6);
        EXPECT_DOUBLE_EQ(r.hero().y, levelTop(5)) << "back on the platform it left";
    }
}

TEST(RunHeroTest, SevenHeldStepsReachTheLevelAbove) {
    struct Case {
        int heldSteps;
        int landsOn;
    };
    for (const auto& c : {Case{6, 5}, Case{7, 4}, Case{10, 4}}) {
        SCOPED_TRACE(c.heldSteps);
        RunHarness r;
        r.bareCourse();
        // This platform begins behind the hero and hangs over his head, so he has to pass up
        // through it before he can land on it. A rise of 75 is too little for that and 81 is
        // enough.
        r.course().lay_ground({r.hero().x - 50, levelTop(4)}, 4, 40);
        riseOfJump(r, c.heldSteps);
        EXPECT_DOUBLE_EQ(r.hero().y, levelTop(c.landsOn))
            << "the hero should have landed on level " << c.landsOn;
    }
}

TEST(RunHeroTest, OneAirJumpPerAirbornePeriod) {
    struct Case {
        const char* name;
        HeroState from;
        std::optional<bool> used;
        std::optional<HeroState> to;
    };
    const Case cases[] = {
        {"from the ground", HeroState::Run, false, HeroState::Jump},
        {"rising from a jump", HeroState::Jump, false, HeroState::DoubleJump},
        {"the drop at the start", HeroState::Fall, std::nullopt, HeroState::DoubleJump},
        {"after running off an end", HeroState::Fall, false, HeroState::DoubleJump},
        {"falling with the air jump used", HeroState::Fall, true, std::nullopt},
        {"in the double jump", HeroState::DoubleJump, true, std::nullopt},
        {"dead", HeroState::Dead, false, std::nullopt},
        {"not yet made", HeroState::None, std::nullopt, std::nullopt},
    };
    // jumpOnTouch is a plain function of state and flag, where an empty result means the touch
    // starts no jump. An empty flag still allows the air jump, as in the drop at the start.
    for (const auto& c : cases) {
        EXPECT_EQ(jumpOnTouch(c.from, c.used), c.to) << c.name;
    }
    // The drop at the start, in play: a touch gives the air jump at its full speed.
    RunHarness r;
    // No frame is stepped after the touch, so vy is still exactly the launch speed.
    r.h.touch(TouchPhase::Began, kOpenX, kOpenY);
    EXPECT_EQ(r.hero().state, HeroState::DoubleJump);
    EXPECT_EQ(r.hero().double_jump_used, true);
    EXPECT_DOUBLE_EQ(r.hero().vy, -180);
    EXPECT_TRUE(r.run->touched());
}

TEST(RunHeroTest, JumpDoubleJumpThenNothingUntilTheNextLanding) {
    RunHarness r;
    r.bareCourse();
    r.h.tap(kOpenX, kOpenY);
    r.h.frames(3);
    r.h.tap(kOpenX, kOpenY);
    EXPECT_EQ(r.hero().state, HeroState::DoubleJump);
    r.h.frames(3);
    // An accepted jump would set a new vy, so an unchanged value shows the tap was ignored.
    const double vy = r.hero().vy;
    r.h.tap(kOpenX, kOpenY);
    EXPECT_DOUBLE_EQ(r.hero().vy, vy) << "a third tap in the air does nothing";
    ASSERT_TRUE(r.h.runUntil([&] { return r.hero().state == HeroState::Run; }, 200));
    r.h.tap(kOpenX, kOpenY);
    EXPECT_EQ(r.hero().state, HeroState::Jump) << "landing gives the jumps back";
}

TEST(RunHeroTest, ThePauseButtonTakesNoJumpTouchesButTheMusicButtonDoes) {
    struct Case {
        float x, y;
        bool jumps;
    };
    // The pause button: centre (480, 70), 30 x 30, answering on every screen a finger's reach (22)
    // about wherever a screen may show it (inward to 465 where there is no margin), up to halfway to
    // the music button above it (y = 50), edges included.
    const Case cases[] = {{480, 70, false}, {443, 50, false}, {502, 92, false}, {442, 70, true},
                          {480, 93, true},  {480, 49, true},  {480, 30, true},  {kOpenX, kOpenY, true}};
    // The reach is measured from the button's centre: across from 465 - 22 = 443 to 480 + 22 =
    // 502, and down from 50 to 70 + 22 = 92. Two cases sit on opposite corners of that box, and
    // 442, 93 and 49 lie one unit outside it.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        RunHarness r;
        r.bareCourse();
        r.h.touch(TouchPhase::Began, c.x, c.y);
        EXPECT_EQ(r.hero().state, c.jumps ? HeroState::Jump : HeroState::Run);
    }
    // An ignored touch changes nothing, not even the hold.
    RunHarness r;
    r.bareCourse();
    r.h.touch(TouchPhase::Began, kOpenX, kOpenY);
    // The release lands on the pause button, so the run does not count it and the hold begun
    // elsewhere goes on.
    r.h.touch(TouchPhase::Ended, places::kPauseX, places::kPauseY);
    EXPECT_TRUE(r.run->touched());
}

TEST(RunHeroTest, KeysActAsATouchAndPPauses) {
    RunHarness r;
    r.bareCourse();
    r.h.p().key("space", true);
    EXPECT_EQ(r.hero().state, HeroState::Jump);
    // Ten steps use up the whole hold, which is why the peak below is the full 39 + 60 = 99.
    r.h.frames(10);
    EXPECT_TRUE(r.run->touched()) << "a key held down holds the jump";
    r.h.p().key("space", false);
    EXPECT_FALSE(r.run->touched());
    // The hero is still rising when the key is released, so the search for the peak can begin
    // here. It ends at the landing, which the next key press needs for a ground jump.
    const double peak = [&] {
        double highest = r.hero().y;
        r.h.runUntil(
            [&] {
                highest = std::min(highest, r.hero().y);
                return r.hero().state == HeroState::Run;
            },
            200);
        return highest;
    }();
    EXPECT_NEAR(levelTop(5) - peak, 99, 1e-6) << "held like a touch";
    r.h.p().key("up", true);
    EXPECT_EQ(r.hero().state, HeroState::Jump);
    r.h.p().key("up", true); // a repeat without release is one more began: the air jump
    EXPECT_EQ(r.hero().state, HeroState::DoubleJump);
    r.h.p().key("up", false);

    r.h.p().key("p", true);
    EXPECT_EQ(r.run->state(), RunState::Pause);
    EXPECT_EQ(r.h.p().scenes().overlay(), "diescreen");
}

TEST(RunHeroTest, RunningOffTheEndStartsTheFallAndStopsTheRunSound) {
    RunHarness r;
    const Ground& g = r.bareCourse(5, 3);
    EXPECT_TRUE(r.playing(catalogue::sounds.run));
    // The wait stops at the first step in the fall, so x is read just after the hero has left the
    // platform.
    ASSERT_TRUE(r.h.runUntil([&] { return r.hero().state == HeroState::Fall; }, 100));
    EXPECT_GT(r.hero().x, g.right() + 20) << "it keeps running up to 20 units past the end";
    EXPECT_FALSE(r.playing(catalogue::sounds.run));
    // The ground jump is lost once he falls, so the tap goes straight to the air jump, still
    // unused since the landing.
    r.h.tap(kOpenX, kOpenY);
    EXPECT_EQ(r.hero().state, HeroState::DoubleJump) << "one air jump after running off";
}

} // namespace
} // namespace tolvex::run::testing
