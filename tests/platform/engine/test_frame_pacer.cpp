#include "platform/engine/frame_pacer.h"
#include "support/fake_backend.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tolvex::platform {
namespace {

using namespace std::chrono_literals;

// A window loop on a simulated clock: it runs the frames that are due, then sleeps what the pacer
// asks, rounded up to whole milliseconds as a real sleep is.
struct SimulatedLoop {
    Platform& platform;
    double now = 0;
    FramePacer pacer{0};
    int wakeUps = 0;
    int frames = 0;

    void runFor(double seconds) {
        const double end = now + seconds;
        while (now < end) {
            ++wakeUps;
            for (int n = pacer.due(now); n > 0; --n) {
                platform.tick();
                ++frames;
            }
            now += std::ceil(pacer.untilNext(now) * 1000) / 1000;
        }
    }
};

class FramePacerTest : public ::testing::Test {
protected:
    testing::FakeServices services;
    std::unique_ptr<Platform> p = testing::makeFakePlatform(services);
    SimulatedLoop loop{*p};
};

TEST_F(FramePacerTest, OneSleepToEachFrameKeepsThirtyFramesASecond) {
    loop.runFor(10);
    EXPECT_NEAR(loop.frames, 300, 1);
    EXPECT_LE(loop.wakeUps, loop.frames + 1) << "the loop wakes once a frame, not in short naps";
    EXPECT_EQ(p->clock.frame(), loop.frames);
}

TEST_F(FramePacerTest, AStallCatchesUpAFewFramesAndLetsTheRestGo) {
    loop.runFor(1);
    const std::int64_t before = p->clock.frame();
    EXPECT_EQ(loop.pacer.due(loop.now + 5), FramePacer::kMaxCatchUp);
    EXPECT_EQ(loop.pacer.due(loop.now + 5), 0);
    EXPECT_EQ(p->clock.frame(), before) << "due() only counts; the loop ticks";
}

TEST_F(FramePacerTest, WhileSuspendedNoFrameIsDeliveredAndTimeResumesWhereItStopped) {
    std::vector<std::int64_t> fired;
    p->timers.after(1000ms, [&] { fired.push_back(p->clock.frame()); });
    auto fading = p->stage().newImageRect(p->stage(), "x.png", 10, 10);
    fading->alpha = 0;
    p->transitions.to(fading, TweenTo{.alpha = 1.0f}, 1000ms);
    int frameCalls = 0;
    p->frames.add([&] { ++frameCalls; });

    loop.runFor(0.5);
    const std::int64_t frameAtSuspend = p->clock.frame();
    const float alphaAtSuspend = fading->alpha;
    ASSERT_NEAR(alphaAtSuspend, 0.5f, 0.05f);
    const int callsAtSuspend = frameCalls;

    loop.pacer.suspend();
    const int wakeUpsBefore = loop.wakeUps;
    loop.runFor(120); // two minutes minimised
    EXPECT_EQ(frameCalls, callsAtSuspend) << "no frame while the window is not seen";
    EXPECT_EQ(p->clock.frame(), frameAtSuspend);
    EXPECT_FLOAT_EQ(fading->alpha, alphaAtSuspend);
    EXPECT_TRUE(fired.empty());
    EXPECT_LE(loop.wakeUps - wakeUpsBefore, 120 / FramePacer::kSuspendedWaitSeconds + 1);

    loop.pacer.resume(loop.now);
    EXPECT_EQ(loop.pacer.due(loop.now), 0) << "no burst of frames for the time away";
    loop.runFor(0.25);
    EXPECT_GT(fading->alpha, alphaAtSuspend);
    EXPECT_LT(fading->alpha, 1.0f) << "the transition goes on from where it stood";
    EXPECT_TRUE(fired.empty());
    loop.runFor(0.3);
    EXPECT_EQ(fired, (std::vector<std::int64_t>{30}))
        << "the timer fires 1000 ms of game time after it was set";
    EXPECT_FLOAT_EQ(fading->alpha, 1.0f);
}

// The window loop while something glides: it draws at every refresh of the display, whether
// presenting waits for the refresh (vsync) or the loop sleeps to it (also where vsync was granted
// and is not kept), while the game keeps its 30 frames a second; each drawing is placed by the part
// of a frame's time gone since the last frame.
TEST_F(FramePacerTest, WhileSomethingGlidesEachRefreshIsDrawnAndTheFramesStayThirtyASecond) {
    struct Case {
        double hz;
        bool vsyncGranted, presentWaits;
    };
    for (const Case c : {Case{60, false, false}, Case{60, true, true}, Case{120, true, true},
                         Case{144, false, false}, Case{60, true, false}}) {
        SCOPED_TRACE(std::to_string(c.hz) + (c.vsyncGranted ? " Hz, vsync granted" : " Hz, no vsync") +
                     (c.presentWaits ? ", kept" : ""));
        const double refresh = 1 / c.hz;
        double now = 0;
        FramePacer pacer(now);
        pacer.setRefresh(refresh, c.vsyncGranted);
        int frames = 0, drawings = 0;
        double lastBetween = 0;
        std::int64_t framesAtLast = 0;
        while (now < 10) {
            frames += pacer.due(now);
            const double between = pacer.between(now);
            ASSERT_GE(between, 0);
            ASSERT_LE(between, 1);
            if (frames == framesAtLast) {
                ASSERT_GE(between, lastBetween) << "within a frame the drawings move forward";
            }
            lastBetween = between;
            framesAtLast = frames;
            pacer.drawn(now);
            ++drawings;
            now += 0.001; // drawing takes a millisecond
            if (c.presentWaits) {
                now = std::ceil(now / refresh - 1e-9) * refresh; // presenting waits for the refresh
            }
            now += std::ceil(pacer.untilNextDraw(now) * 1000) / 1000;
        }
        EXPECT_NEAR(frames, 300, 1);
        EXPECT_NEAR(drawings, 10 * c.hz, 10 * c.hz * 0.1) << "within a tenth of the refreshes";
    }
}

// The page's drawing resolution: misses of the display's refreshes lower it a step at a time, down
// to 1.5, then let the drawings between the frames go; a quiet spell takes a step back, and a step
// that brings the misses back waits longer next time. A new ratio waits for a still screen.
TEST(DrawingResolutionTest, MissedRefreshesLowerTheResolutionAndQuietRaisesIt) {
    constexpr double kRefresh = 1.0 / 60;
    DrawingResolution r(3);
    // Nothing glides for `seconds`: true when a new ratio was taken.
    auto still = [&](double seconds) {
        bool taken = false;
        for (double t = 0; t < seconds - 1e-9; t += kRefresh) {
            taken = r.idleCallAfter(kRefresh) || taken;
        }
        return taken;
    };
    // A second of drawings while something glides, `missed` of them after two refreshes, then a
    // still screen that takes what was decided; the ratios decided.
    auto second = [&](int missed) {
        std::vector<double> changes;
        for (int refreshes = 0, i = 0; refreshes < 60; ++i) {
            const int gap = i < missed ? 2 : 1;
            refreshes += gap;
            if (r.calledAfter(gap * kRefresh)) {
                changes.push_back(r.decidedRatio());
            }
        }
        still(DrawingResolution::kStillSeconds);
        EXPECT_EQ(r.ratio(), r.decidedRatio()) << "taken on the still screen";
        return changes;
    };
    using Ratios = std::vector<double>;
    EXPECT_EQ(second(10), Ratios{}) << "the first second learns the refresh";
    EXPECT_EQ(second(2), Ratios{}) << "a miss now and then is no reason";
    EXPECT_NEAR(r.refreshSeconds(), kRefresh, 1e-9);

    // A ratio decided in a run waits, however many refreshes the run misses, for a still screen.
    Ratios inRun;
    for (int i = 0; i < 60 * 5; ++i) {
        if (r.calledAfter((i % 3 == 0 ? 2 : 1) * kRefresh)) {
            inRun.push_back(r.decidedRatio());
        }
        if (i % 60 == 30) {
            EXPECT_FALSE(r.idleCallAfter(1.5)) << "a moment without glides, too short";
        }
    }
    EXPECT_EQ(inRun, Ratios{2.25}) << "one step decided, then nothing learnt at the old ratio";
    EXPECT_EQ(r.ratio(), 3) << "still drawn at the device's ratio in the run";
    {
        DrawingResolution slow = r;
        for (int i = 0; i < 60 * 3; ++i) {
            slow.calledAfter((i % 2 == 0 ? 2 : 1) * kRefresh);
        }
        EXPECT_FALSE(slow.betweenFrames()) << "missing a third of the refreshes: the drawings between go";
        EXPECT_EQ(slow.ratio(), 3);
        EXPECT_EQ(slow.decidedRatio(), 2.25) << "while the ratio still waits";
    }
    EXPECT_FALSE(still(DrawingResolution::kStillSeconds - 0.1));
    EXPECT_TRUE(still(0.1)) << "taken once nothing has glided for two seconds";
    EXPECT_EQ(r.ratio(), 2.25);

    Ratios lowered;
    for (int i = 0; i < 8; ++i) {
        for (double x : second(10)) {
            lowered.push_back(x);
        }
    }
    EXPECT_EQ(lowered, (Ratios{1.5})) << "never below 1.5";
    EXPECT_TRUE(r.betweenFrames()) << "a miss in six at 1.5 is no reason to draw less";
    EXPECT_EQ(second(25), Ratios{1.5});
    EXPECT_FALSE(r.betweenFrames()) << "missing half the refreshes at 1.5: drawn at the game's frames alone";
    Ratios back;
    for (int i = 0; i < DrawingResolution::kQuietLooks; ++i) {
        for (double x : second(0)) {
            back.push_back(x);
        }
    }
    EXPECT_EQ(back, Ratios{1.5});
    EXPECT_TRUE(r.betweenFrames()) << "with room, the drawings between the frames come back first";
    Ratios quiet;
    for (int i = 0; i < 2 * DrawingResolution::kQuietLooks + 2; ++i) {
        for (double x : second(i % 2)) { // one late drawing in a second is quiet enough
            quiet.push_back(x);
        }
    }
    EXPECT_EQ(quiet, (Ratios{2.25, 3})) << "a step after each quiet spell";
    EXPECT_EQ(second(10), Ratios{2.25}) << "the raise was too much";
    Ratios later;
    for (int i = 0; i < 2 * DrawingResolution::kQuietLooks + 1; ++i) {
        for (double x : second(0)) {
            later.push_back(x);
        }
    }
    EXPECT_EQ(later, Ratios{3}) << "the next raise waits twice as long";

    // The refresh is learnt from the calls while nothing glides, by their median: a late call and
    // the early one after it do not make a 120 Hz display of a 60 Hz one.
    DrawingResolution fast(3);
    for (int i = 0; i < 40; ++i) {
        fast.idleCallAfter(i % 10 == 0 ? 1.5 / 120 : i % 10 == 1 ? 0.5 / 120 : 1.0 / 120);
    }
    EXPECT_NEAR(fast.refreshSeconds(), 1.0 / 120, 1e-9);
    for (int i = 0; i < 40; ++i) {
        fast.idleCallAfter(i % 10 == 0 ? 25e-3 : i % 10 == 1 ? 8e-3 : kRefresh);
    }
    EXPECT_NEAR(fast.refreshSeconds(), kRefresh, 1e-9);

    DrawingResolution low(1);
    for (int i = 0; i < 300; ++i) {
        low.calledAfter(i % 2 == 0 ? kRefresh : 2 * kRefresh);
    }
    EXPECT_EQ(low.ratio(), 1) << "a screen of ratio 1 is drawn at 1";
    EXPECT_FALSE(low.betweenFrames()) << "and, missing, at the game's frames alone";
}

// A session starts at the ratio the last one on the same device kept, within 1.5 and the device's;
// kept on another device ratio or screen, or not at all, it starts at the device's and tries it.
TEST(DrawingResolutionTest, ASessionStartsAtTheRatioKeptOnTheSameDevice) {
    struct Case {
        const char* what;
        KeptRatio kept;
        double device;
        double start;
        bool trial;
    };
    const KeptRatio onThisPhone{1.5, 3, 844, 390};
    for (const Case& c : {
             Case{"a first visit", {}, 3, 3, true},
             Case{"kept on this phone", onThisPhone, 3, 1.5, false},
             Case{"kept at the device's own", {3, 3, 844, 390}, 3, 3, false},
             Case{"kept below the lowest", {0.5, 3, 844, 390}, 3, 1.5, false},
             Case{"kept above the device's", {4, 3, 844, 390}, 3, 3, false},
             Case{"another pixel ratio", onThisPhone, 2.75, 2.75, true},
             Case{"another screen", {1.5, 3, 915, 412}, 3, 3, true},
             Case{"a screen of ratio 1", {1, 1, 844, 390}, 1, 1, false},
         }) {
        DrawingResolution r(1);
        EXPECT_EQ(r.startFrom(c.device, 844, 390, c.kept), c.start) << c.what;
        EXPECT_EQ(r.ratio(), c.start) << c.what;
        EXPECT_EQ(r.wantsTrial(), c.trial) << c.what;
    }

    // Started low, it takes a step back only after twice the quiet looks of a first raise, and on
    // a still screen.
    constexpr double kRefresh = 1.0 / 60;
    DrawingResolution r(1);
    r.startFrom(3, 844, 390, onThisPhone);
    int looksToRaise = 0;
    while (r.decidedRatio() == 1.5 && looksToRaise < 20) {
        for (int i = 0; i < 60; ++i) {
            r.calledAfter(kRefresh);
        }
        ++looksToRaise;
    }
    EXPECT_EQ(looksToRaise, 1 + 2 * DrawingResolution::kQuietLooks)
        << "the first second, then the quiet looks";
    EXPECT_EQ(r.ratio(), 1.5) << "not in the run";
    EXPECT_EQ(r.ratioToKeep(), 2.25);
    for (int i = 0; i < 60 * 2; ++i) {
        r.idleCallAfter(kRefresh, false);
    }
    EXPECT_EQ(r.ratio(), 1.5) << "the screen's letters not yet ready at the new ratio";
    EXPECT_TRUE(r.idleCallAfter(kRefresh));
    EXPECT_EQ(r.ratio(), 2.25);
}

// A session without a kept ratio tries its ratio on a still screen, drawing at every refresh: each
// look that misses lowers it a step at once, a quiet look ends the trial.
TEST(DrawingResolutionTest, ATrialOnAStillScreenLowersTheRatioBeforeAnyRun) {
    constexpr double kRefresh = 1.0 / 60;
    // A second of a trial, `missed` of its drawings two refreshes after the one before; each ratio
    // decided is taken, as the page takes it once its letters are ready.
    auto second = [](DrawingResolution& r, int missed) {
        std::vector<double> taken;
        for (int refreshes = 0, i = 0; refreshes < 60; ++i) {
            const int gap = i < missed ? 2 : 1;
            refreshes += gap;
            if (r.trialCallAfter(gap * kRefresh)) {
                r.take();
                taken.push_back(r.ratio());
            }
        }
        return taken;
    };
    using Ratios = std::vector<double>;
    struct Case {
        const char* what;
        int missedAtDevice; // in every second of the trial at the device's ratio
        int missedBelow;    // and below it
        Ratios taken;
        int secondsToEnd;
    };
    for (const Case& c : {
             Case{"a GPU with room", 1, 1, {}, 2},
             Case{"a slow GPU", 10, 10, {2.25, 1.5}, 6},
             Case{"a GPU slow only at the device's ratio", 10, 0, {2.25}, 4},
             Case{"a GPU missing a third of the refreshes", 25, 25, {1.5}, 4},
         }) {
        DrawingResolution r(1);
        r.startFrom(3, 844, 390, {});
        Ratios taken;
        int seconds = 0;
        while (r.wantsTrial() && seconds < 20) {
            for (double x : second(r, r.ratio() == 3 ? c.missedAtDevice : c.missedBelow)) {
                taken.push_back(x);
            }
            ++seconds;
        }
        EXPECT_EQ(taken, c.taken) << c.what;
        EXPECT_EQ(seconds, c.secondsToEnd) << c.what << ": a second to warm up at each ratio, one to look";
        EXPECT_EQ(r.ratioToKeep(), c.taken.empty() ? 3 : c.taken.back()) << c.what;
        EXPECT_TRUE(r.betweenFrames()) << c.what << ": a trial lets no drawing go";
    }

    // A trial missing at every ratio ends within kTrialLooks looks, and a run after it measures
    // again from its own first second.
    DrawingResolution r(1);
    r.startFrom(3, 844, 390, {});
    int seconds = 0;
    while (r.wantsTrial()) {
        second(r, 30);
        ++seconds;
    }
    EXPECT_LE(seconds, DrawingResolution::kTrialLooks);
    EXPECT_EQ(r.ratio(), 1.5);
    for (int i = 0; i < 30; ++i) {
        EXPECT_FALSE(r.calledAfter(2 * kRefresh)) << "the run's first second is no measure";
    }
}

} // namespace
} // namespace tolvex::platform
