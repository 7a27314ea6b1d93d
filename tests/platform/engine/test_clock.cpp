/*
 * Checks the engine's frame-driven time on a fake platform: timers, transitions, work spread over
 * frames, and seeded random draws. One tick is one frame of 1000/30 ms, so every delay comes down
 * to a count of ticks and no test waits in real time. Objects tie in through the stage: a timer or
 * transition bound to one ends when that object, or a group holding it, is removed.
 */
#include "platform/engine/clock.h"
#include "support/fake_backend.h"

#include <gtest/gtest.h>

#include <vector>

namespace tolvex::platform {
namespace {

using namespace std::chrono_literals;

class ClockTest : public ::testing::Test {
protected:
    testing::FakeServices services;
    std::unique_ptr<Platform> p = testing::makeFakePlatform(services);
    // Ticks add up over calls: 29 and then 62 leave the clock at frame 91.
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            p->tick();
        }
    }
};

TEST_F(ClockTest, TimersFireOnTheFrameTheirTimeIsReached) {
    std::vector<std::int64_t> once, repeat;
    p->timers.after(1000ms, [&] { once.push_back(p->clock.frame()); });
    const TimerId every = p->timers.every(1000ms, [&] { repeat.push_back(p->clock.frame()); });
    frames(29);
    EXPECT_TRUE(once.empty()) << "1000 ms is 30 frames of 1000/30 ms, not 29";
    // At frame 91 the repeating timer has fired at 30, 60 and 90 and is not due again until 120.
    frames(62);
    EXPECT_EQ(once, (std::vector<std::int64_t>{30}));
    EXPECT_EQ(repeat, (std::vector<std::int64_t>{30, 60, 90}));
    p->timers.cancel(every);
    // Long enough for two more firings, at 120 and 150, had the cancel not worked.
    frames(60);
    EXPECT_EQ(repeat.size(), 3u);
    p->timers.cancel(every); // cancelling twice is harmless
}

TEST_F(ClockTest, TimerOfARemovedObjectNeverFires) {
    auto img = p->stage().newImage(p->stage(), "x.png");
    int fired = 0;
    // The image passed last is the timer's owner; 100 ms is three frames.
    p->timers.every(
        100ms, [&] { ++fired; }, img);
    frames(3);
    EXPECT_EQ(fired, 1);
    img->removeSelf();
    frames(30);
    EXPECT_EQ(fired, 1);
    // The timer is dropped from the list, not merely kept silent.
    EXPECT_EQ(p->timers.size(), 0u);
}

TEST_F(ClockTest, TimerCancellingItselfOrAnother) {
    TimerId self = 0, other = 0;
    int selfRuns = 0, otherRuns = 0;
    // Captured by reference, because the ids are known only once the timers are made. Both are due
    // on frame 3 and the one made first runs first, so it can still stop the other.
    self = p->timers.every(100ms, [&] {
        ++selfRuns;
        p->timers.cancel(self);
        p->timers.cancel(other);
    });
    other = p->timers.after(100ms, [&] { ++otherRuns; });
    frames(20);
    EXPECT_EQ(selfRuns, 1);
    EXPECT_EQ(otherRuns, 0);
}

TEST_F(ClockTest, TransitionsAreLinearWithDelayAndComplete) {
    auto img = p->stage().newImage(p->stage(), "x.png");
    img->x = 0;
    img->alpha = 1;
    int completed = 0;
    // At 30 frames a second this is 15 frames of delay and 30 of movement, ending on frame 45.
    p->transitions.to(img, {.x = 300.0f, .alpha = 0.0f}, 1000ms, 500ms, [&] { ++completed; });
    frames(15); // 500 ms: the delay is over, nothing moved yet
    EXPECT_NEAR(img->x, 0, 1e-3);
    frames(15); // half-way
    EXPECT_NEAR(img->x, 150, 1e-3);
    EXPECT_NEAR(img->alpha, 0.5, 1e-3);
    frames(15);
    EXPECT_FLOAT_EQ(img->x, 300);
    EXPECT_EQ(completed, 1);
    // The completion must not be called again on later frames.
    frames(30);
    EXPECT_EQ(completed, 1);
}

TEST_F(ClockTest, TransitionOfARemovedObjectStopsWithoutCompleting) {
    auto group = p->stage().newGroup(p->stage());
    auto img = p->stage().newImage(*group, "x.png");
    int completed = 0;
    p->transitions.to(img, {.y = 100.0f}, 300ms, 0ms, [&] { ++completed; });
    frames(3);
    // Three of nine frames in, the image is part of the way; it must stay at this height.
    const float y = img->y;
    // The image itself is not removed, but being inside a removed group counts as removal.
    group->removeSelf(); // the scene holding it goes away
    frames(30);
    EXPECT_FLOAT_EQ(img->y, y);
    EXPECT_EQ(completed, 0);
    EXPECT_EQ(p->transitions.size(), 0u);
}

TEST_F(ClockTest, WorkAheadRunsOnePieceAFrameInOrder) {
    std::vector<int> done;
    for (int i = 1; i <= 3; ++i) {
        // The number is captured by value, as the loop has moved on by the time the piece runs.
        p->prepareAhead([&, i] {
            done.push_back(i);
            // A piece may give more; it comes after those already given.
            if (i == 1) {
                p->prepareAhead([&] { done.push_back(4); });
            }
        });
    }
    p->prepareImage("images/a.png"); // nothing is drawn here: nothing to do, nothing waits
    for (const std::vector<int>& after :
         std::vector<std::vector<int>>{{1}, {1, 2}, {1, 2, 3}, {1, 2, 3, 4}}) {
        p->tick();
        EXPECT_EQ(done, after);
    }
    // One more frame shows that no piece is run twice.
    p->tick();
    EXPECT_EQ(done.size(), 4u);
}

TEST_F(ClockTest, RandomDrawsStayInBoundsAndReplay) {
    // Two generators with one seed, drawn from in step. The fixed seed also makes the outcome of
    // the loop the same on every run.
    Random a(7), b(7);
    bool sawLo = false, sawHi = false;
    for (int i = 0; i < 2000; ++i) {
        const auto v = a.range(1, 100);
        ASSERT_EQ(v, b.range(1, 100)) << "the same seed gives the same draws";
        ASSERT_GE(v, 1);
        ASSERT_LE(v, 100);
        sawLo |= v == 1;
        sawHi |= v == 100;
    }
    EXPECT_TRUE(sawLo && sawHi) << "both ends are included";
    // A range of one value is allowed and gives that value.
    EXPECT_EQ(a.range(5, 5), 5);
}

} // namespace
} // namespace tolvex::platform
