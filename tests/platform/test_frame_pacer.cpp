#include "platform/frame_pacer.h"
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

} // namespace
} // namespace tolvex::platform
