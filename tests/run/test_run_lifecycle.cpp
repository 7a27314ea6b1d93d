/*
 * Plays runs frame by frame in the headless game and checks them from entry to end: upgrades and
 * HUD, advertisements, power-up time, pausing, and the ways to finish. A test may set the player's
 * values in a callback that comes before the run is entered; it then acts by taps and frames and
 * reads the result from the run object, the display or the JSON dump. A step is a thirtieth of a
 * second, so 30 frames make a second. Frame counts around a tap matter, since overlays fade in and
 * a button tapped during the fade may act later.
 */
#include "run_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tolvex::run::testing {
namespace {

namespace catalogue = app::catalogue;
// Has to match the logged line to the letter, since logCount compares whole lines.
constexpr const char* kNoAdsLine = "on simulator or no network connection, and therefore, no fullscreen ads";

// Leaves the overlay open and its fade over. The ASSERT returns from this helper alone: when it
// fails, the calling test is marked as failed but goes on, without the settling frames.
void pauseByButton(RunHarness& r) {
    r.h.tap(places::kPauseX, places::kPauseY);
    ASSERT_EQ(r.h.p().scenes().overlay(), "diescreen");
    r.h.frames(kSettleFrames);
}

int logCount(GameHarness& h, const std::string& line) {
    const auto& lines = h.p().log.lines();
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// The callback sets the upgrades before the run is entered, since the run takes its times on
// entry. Both times come out three above the level: magnet 2 gives 5 seconds, shield 6 gives 9.
// The 9 left in temptotalcoins is there to be cleared.
TEST(RunLifecycleTest, ARunStartsWithItsUpgradesAndAnEmptyResult) {
    RunHarness r("play", {}, [](GameHarness& h) {
        h.g().myMagnet->setMagnetValue(2);
        h.g().shieldValue = 6;
        h.g().giftValue = 4;
        h.g().temptotalcoins = 9;
    });
    const auto run = r.h.dump()["run"];
    // Null is how the dump shows a running run; state() gives RunState::Running for a run just
    // entered.
    EXPECT_EQ(run["state"], nullptr);
    EXPECT_EQ(run["magnetInitialTime"], 5);
    EXPECT_EQ(run["shieldInitialTime"], 9);
    EXPECT_EQ(run["magnetCurrentTime"], 0);
    EXPECT_EQ(run["giftCurrentValue"], 4);
    EXPECT_EQ(run["magnetOn"], false);
    EXPECT_EQ(run["shieldOn"], false);
    EXPECT_EQ(run["touched"], false);
    EXPECT_EQ(run["player"]["state"], "fall");
    EXPECT_EQ(run["player"]["double_jump_used"], nullptr);
    EXPECT_EQ(r.h.g().temptotalcoins, 0) << "the last run's result is cleared";

    // The HUD's numbers are empty until the first step: then 4 lives and 20 of distance.
    EXPECT_TRUE(r.h.find("4").empty());
    r.h.frames(1);
    // The HUD counts one more than the hero: a fresh run has 3 in hero().lives. The distance is x
    // divided by 10 and cut to a whole number, so 20 stands for an x from 200 up to 210.
    EXPECT_TRUE(visibleAt(r.h, "4", 352, 60));
    const auto distance = r.h.find("20");
    ASSERT_EQ(distance.size(), 1u);
    // The dump gives a text's centre, so half the width is taken off to get its left edge. That
    // edge is what stays put as the number gains digits.
    EXPECT_NEAR(distance[0]["x"].get<double>() - distance[0]["w"].get<double>() / 2, 392, 1e-3)
        << "the distance grows to the right from under the icon's centre";
    EXPECT_NEAR(distance[0]["y"].get<double>(), 60, 1e-3);
    EXPECT_EQ(distance[0]["bold"], true);
}

TEST(RunLifecycleTest, HudStandsWhereTheLayoutPutsIt) {
    RunHarness r;
    r.h.frames(1);
    struct Case {
        const char* asset;
        tolvex::testing::Box box;
    };
    const Case cases[] = {
        {catalogue::giftimages.run_icon, {392, 30, 24, 30}},
        {catalogue::giftimages.life, {352, 30, 30, 30}},
        {catalogue::buttons.soundPause, {places::kMusicX, places::kMusicY, 30, 30}},
        {catalogue::menuScreen.gamePause, {places::kPauseX, places::kPauseY, 30, 30}},
    };
    for (const auto& c : cases) {
        r.h.expectPlaced(c.asset, c.box);
    }
    EXPECT_FALSE(visibleAt(r.h, catalogue::shopimages.magnet, -10, 20)) << "hidden while off";
    EXPECT_FALSE(visibleAt(r.h, catalogue::shopimages.shield, -10, 60));
}

TEST(RunLifecycleTest, ReachabilityDecidesTheAdvertisements) {
    // A local port that accepts connections stands in for the public web host.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in addr is still 0, which lets the system pick a free one; getsockname below reads
    // back which.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The system completes connections to a listening socket by itself, so no accept is needed for
    // the host to look reachable.
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    const int openPort = ntohs(addr.sin_port);

    struct Case {
        const char* name;
        bool simulator;
        bool reachable;
        bool ads;
    };
    const Case cases[] = {
        {"network", false, true, true},
        {"no network", false, false, false},
        {"simulator", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HarnessOptions options;
        options.simulator = c.simulator;
        options.config = [&](app::Config& config) {
            config.reachabilityHost = "127.0.0.1";
            // Port 1 stands for no network: with nothing listening there, a connection to the
            // local host is refused at once.
            config.reachabilityPort = c.reachable ? openPort : 1;
        };
        // The flag starts as true, so a false afterwards was set on the way into the run.
        RunHarness r("play", options, [](GameHarness& h) { h.g().showAdvertisments = true; });
        EXPECT_EQ(r.h.g().showAdvertisments, c.ads);
        EXPECT_EQ(logCount(r.h, kNoAdsLine), c.ads ? 0 : 1);
    }
    ::close(listener);
}

TEST(RunLifecycleTest, PowerUpsCountDownOnceASecond) {
    RunHarness r; // magnet level 1: four ticks
    r.bareCourse();
    // Right after a tick, so that the next one is a whole second away.
    ASSERT_TRUE(r.h.runUntil([&] { return r.h.p().clock.frame() % 30 == 1; }, 40));
    r.bonusOnHero(BonusKind::Magnet);
    r.h.frames(1);
    ASSERT_TRUE(r.run->powerUps().magnetOn);
    EXPECT_FALSE(visibleAt(r.h, catalogue::shopimages.magnet, -10, 20))
        << "the icon waits for the first tick";
    // Each round of 30 frames crosses exactly one tick. From four seconds the ticks leave 3, 2 and
    // 1 on show; the fourth, after the loop, reaches 0 and takes the power-up and its icon away.
    for (const char* shown : {"3", "2", "1"}) {
        r.h.frames(30);
        EXPECT_TRUE(r.run->powerUps().magnetOn);
        EXPECT_TRUE(visibleAt(r.h, catalogue::shopimages.magnet, -10, 20));
        EXPECT_TRUE(visibleAt(r.h, shown, 20, 20)) << shown;
    }
    r.h.frames(30);
    EXPECT_FALSE(r.run->powerUps().magnetOn);
    EXPECT_FALSE(visibleAt(r.h, catalogue::shopimages.magnet, -10, 20));
    EXPECT_TRUE(r.h.find("1").empty());

    // A second shield while one is on starts again from the full time.
    const auto& u = r.run->powerUps();
    r.bonusOnHero(BonusKind::Shield);
    r.h.frames(30);
    EXPECT_EQ(u.shieldCurrentTime, 3);
    // One tick has brought the shield from 4 to 3. Were its time not set back to 4 here, the next
    // tick would leave 2, not 3.
    r.bonusOnHero(BonusKind::Shield);
    r.h.frames(30);
    EXPECT_EQ(u.shieldCurrentTime, 3);
    EXPECT_TRUE(visibleAt(r.h, "3", 20, 60));
}

TEST(RunLifecycleTest, APauseUsesUpPowerUpTime) {
    RunHarness r("play", {}, [](GameHarness& h) { h.g().myMagnet->setMagnetValue(3); });
    r.bareCourse();
    ASSERT_TRUE(r.h.runUntil([&] { return r.h.p().clock.frame() % 30 == 2; }, 40));
    r.bonusOnHero(BonusKind::Magnet);
    // Level 3 gives six seconds. Picked up at remainder 2, the magnet sees its first tick within
    // 29 frames, which end at remainder 1, just after it: 5 is left.
    r.h.frames(29);
    ASSERT_TRUE(visibleAt(r.h, "5", 20, 20));
    r.h.tap(places::kPauseX, places::kPauseY);
    // The two waits add up to 90 frames, three ticks, whatever kSettleFrames is, and 5 becomes 2.
    // The last kSettleFrames of them give the overlay time to close.
    r.h.frames(90 - kSettleFrames);
    r.h.tap(places::kOverlayResumeX, places::kOverlayButtonsY);
    r.h.frames(kSettleFrames);
    EXPECT_EQ(r.run->state(), RunState::Running);
    EXPECT_EQ(r.run->powerUps().magnetCurrentTime, 2) << "three of the five seconds went during the pause";
}

TEST(RunPauseTest, PauseAndResumeLeaveTheRunWhereItWas) {
    RunHarness r;
    r.bareCourse();
    r.h.frames(10);
    ASSERT_TRUE(r.playing(catalogue::sounds.run));
    const Player before = r.hero();
    const Point world = r.camera();
    const auto hud = r.h.find(std::to_string(static_cast<int>(before.x / 10)));
    pauseByButton(r);
    EXPECT_EQ(r.run->state(), RunState::Pause);
    EXPECT_FALSE(r.playing(catalogue::sounds.run)) << "the run sound stops while paused";
    EXPECT_FALSE(r.hero().sprites[0]->isPlaying());
    r.h.frames(60);
    EXPECT_DOUBLE_EQ(r.hero().x, before.x);
    EXPECT_DOUBLE_EQ(r.hero().y, before.y);
    EXPECT_DOUBLE_EQ(r.camera().x, world.x);
    EXPECT_DOUBLE_EQ(r.camera().y, world.y);
    EXPECT_EQ(r.h.find(std::to_string(static_cast<int>(before.x / 10))), hud) << "the distance shown stays";

    r.h.tap(places::kOverlayResumeX, places::kOverlayButtonsY);
    ASSERT_TRUE(r.h.runUntil([&] { return !r.h.p().scenes().overlay(); }, 20));
    EXPECT_EQ(r.run->state(), RunState::Running);
    // The frame that closed the overlay already ran one step from where the run stood.
    EXPECT_NEAR(r.hero().x, before.x + before.vx / 30, 0.1);
    EXPECT_TRUE(r.playing(catalogue::sounds.run)) << "running again, with its sound";
    EXPECT_TRUE(r.hero().sprites[0]->isPlaying());
}

TEST(RunEntryTest, TheControlsComeAliveAsTheRunBeginsToShow) {
    // The run fades in after the screen it comes from has faded out (half of 12 frames).
    struct Case {
        int frames;
        bool heard;
    };
    // The frames are counted from the request. The halfway point is frame 6, so 1 and 5 fall
    // before the run shows, 7 and 11 after it.
    for (const Case c : {Case{1, false}, Case{5, false}, Case{7, true}, Case{11, true}}) {
        for (const bool byKey : {false, true}) {
            SCOPED_TRACE(std::to_string(c.frames) + (byKey ? " frames, space bar" : " frames, touch"));
            GameHarness h; // on the menu
            h.p().scenes().gotoScene("play", platform::Effect::Fade);
            auto* run = h.currentScene<RunScene>();
            ASSERT_NE(run, nullptr);
            h.frames(c.frames);
            byKey ? h.p().key("space", true) : h.touch(platform::TouchPhase::Began, 240, 200);
            EXPECT_EQ(run->touched(), c.heard);
            h.tap(480, 70);
            EXPECT_EQ(h.p().scenes().overlay().has_value(), c.heard) << "the pause button";
        }
    }
}

TEST(RunPauseTest, PauseAndResumeAnswerWhileTheirScreensStillFadeIn) {
    RunHarness r;
    r.h.p().scenes().gotoScene("menu");
    r.h.p().scenes().gotoScene("play", platform::Effect::Fade);
    // The harness still points to the run left for the menu; without this line the checks below
    // would look at that one.
    r.run = r.h.currentScene<RunScene>();
    ASSERT_NE(r.run, nullptr);
    r.h.frames(tolvex::testing::kFadingInFrames); // the run has begun to show
    ASSERT_TRUE(r.h.p().scenes().isChanging()) << "the run is still fading in";
    r.h.tap(places::kPauseX, places::kPauseY);
    EXPECT_EQ(r.h.p().scenes().overlay(), "diescreen");
    EXPECT_EQ(r.run->state(), RunState::Pause);
    r.h.frames(3);
    r.h.tap(places::kOverlayResumeX, places::kOverlayButtonsY);
    ASSERT_TRUE(r.h.runUntil([&] { return !r.h.p().scenes().overlay(); }, 20));
    EXPECT_NE(r.run->state(), RunState::Pause);
}

TEST(RunPauseTest, ThePauseButtonAnswersATouchReleasedOverIt) {
    struct Case {
        const char* name;
        float beganX, beganY, endedX, endedY;
        bool pauses;
    };
    // The place of release decides, not the place where the touch began. The button is 30 wide and
    // high around 480, 70, so it reaches from 465 to 495 and from 55 to 85; the slide from 466, 56
    // to 494, 84 runs between points just inside two corners.
    const Case cases[] = {
        {"a tap on it", 480, 70, 480, 70, true},
        {"begun elsewhere, released on it", 200, 200, 475, 70, true},
        {"slid across it", 466, 56, 494, 84, true},
        {"begun on it, released elsewhere", 480, 70, 200, 200, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness r;
        r.bareCourse();
        r.h.touch(TouchPhase::Began, c.beganX, c.beganY);
        EXPECT_EQ(r.run->state(), RunState::Running) << "the began phase does nothing to the run's state";
        r.h.frames(1);
        r.h.touch(TouchPhase::Ended, c.endedX, c.endedY);
        EXPECT_EQ(r.run->state() == RunState::Pause, c.pauses);
        EXPECT_EQ(r.h.p().scenes().overlay().has_value(), c.pauses);
    }
}

TEST(RunPauseTest, PausedInMidJumpTheJumpGoesOnAfterwards) {
    RunHarness r;
    r.bareCourse();
    r.h.tap(200, 200);
    r.h.frames(4);
    const double y = r.hero().y, vy = r.hero().vy;
    pauseByButton(r);
    r.h.tap(places::kOverlayResumeX, places::kOverlayButtonsY);
    ASSERT_TRUE(r.h.runUntil([&] { return !r.h.p().scenes().overlay(); }, 20));
    // The step moves the hero by the speed held before it, so y and vy from before the pause
    // foretell the place to within rounding.
    EXPECT_NEAR(r.hero().y, y + vy / 30, 1e-9) << "one step further into the same jump";
    EXPECT_FALSE(r.playing(catalogue::sounds.run)) << "silent until the next landing";
    ASSERT_TRUE(r.h.runUntil([&] { return r.hero().state == HeroState::Run; }, 100));
    EXPECT_TRUE(r.playing(catalogue::sounds.run));
}

TEST(RunPauseTest, TheOverlayTakesEveryTouchButItsButtons) {
    RunHarness r;
    r.bareCourse();
    pauseByButton(r);
    // Gathers what a stray touch could change in the run. Power-up times are left out, as they go
    // on counting during a pause.
    const auto runState = [&] {
        const auto run = r.h.dump()["run"];
        return nlohmann::json{run["state"], run["player"], run["touched"], run["localGroup"]};
    };
    const auto before = runState();
    const bool music = r.h.g().withBackgroundMousic;
    // The open screen, the panel, the pause and music buttons, the panel's corner.
    for (auto [x, y] :
         {std::pair{200.f, 250.f}, {240.f, 130.f}, {480.f, 70.f}, {480.f, 30.f}, {120.f, 110.f}}) {
        // Each point is tried both ways: as a tap and as a touch held for two frames before its
        // release.
        r.h.tap(x, y);
        r.h.touch(TouchPhase::Began, x, y);
        r.h.frames(2);
        r.h.touch(TouchPhase::Ended, x, y);
    }
    EXPECT_EQ(r.h.p().scenes().overlay(), "diescreen");
    EXPECT_EQ(runState(), before) << "nothing moved, jumped or paused again";
    EXPECT_EQ(r.h.g().withBackgroundMousic, music);
}

TEST(RunPauseTest, OverlayLayout) {
    RunHarness r;
    pauseByButton(r);
    struct Case {
        const char* asset;
        float x, y, side;
    };
    const Case cases[] = {
        {catalogue::buttons.menu, places::kOverlayMenuX, places::kOverlayButtonsY, 50},
        {catalogue::buttons.play, places::kOverlayResumeX, places::kOverlayButtonsY, 50},
    };
    r.h.expectPlaced(catalogue::buttons.pausedbackground, {240, 160, 250, 113});
    for (const auto& c : cases) {
        const auto button = r.h.expectPlaced(c.asset, {c.x, c.y, c.side});
        EXPECT_EQ(button.value("tap", false), true) << c.asset << " should answer taps";
    }
}

TEST(RunPauseTest, TheMenuButtonAbandonsTheRunWithoutAward) {
    for (const char* scene : {"play", "worldcompetition"}) {
        SCOPED_TRACE(scene);
        std::size_t onTheMenu = 0;
        // Counts the frame listeners before the run is entered. The same number must be back once
        // the run has been left, or a step of the dead run would go on being called.
        RunHarness r(scene, {}, [&](GameHarness& h) { onTheMenu = h.p().frames.size(); });
        r.bareCourse();
        pauseByButton(r);
        r.h.tap(places::kOverlayMenuX, places::kOverlayButtonsY);
        r.h.frames(60);
        EXPECT_EQ(r.h.scene(), "menu");
        // An award is never below 1: none was given.
        EXPECT_EQ(r.h.g().totalcoins, 0);
        EXPECT_EQ(r.h.g().temptotalcoins, 0);
        EXPECT_EQ(r.h.g().tempworldcompetitiontotalcoins, 0);
        EXPECT_EQ(r.h.dump()["store"], nlohmann::json::object()) << "nothing saved";
        EXPECT_TRUE(r.h.records().http.empty()) << "no score sent";
        EXPECT_FALSE(r.playing(catalogue::sounds.run));
        EXPECT_EQ(r.h.p().frames.size(), onTheMenu) << "the run's step is gone with it";

        // The next run starts afresh.
        r.h.p().scenes().gotoScene(scene);
        auto* next = r.h.currentScene<RunScene>();
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->state(), RunState::Running);
        EXPECT_EQ(next->hero().lives, 3);
        EXPECT_FALSE(next->powerUps().magnetOn);
        EXPECT_FALSE(next->powerUps().shieldOn);
    }
}

// How a run may meet its end, alone or in combination.
enum class Ending {
    FallOut,
    LastLife,
    LastLifeThenFallOut,
    TwoFatalHits,
    PauseInTheLastSecond,
    PauseAndResumeInTheLastSecond,
    PauseAndMenuInTheLastSecond,
    MenuWhileTheOverlayFadesIn,
    ResumeWhileTheEndWaitsForTheFade,
};

// Brings the run to the given ending but does not wait for it; the caller lets the frames pass. A
// fatal hit leaves about a second, 30 frames, until the end timer fires, and the waits below place
// the taps before or after that moment.
void play(RunHarness& r, Ending e) {
    // On the lowest level, a fall out of the course is over within the last second.
    r.bareCourse(kLevels);
    switch (e) {
    case Ending::FallOut:
        r.openTrapdoor();
        break;
    case Ending::LastLife:
        r.fatalHitNext();
        break;
    case Ending::LastLifeThenFallOut:
        r.fatalHitNext();
        r.h.frames(2);
        r.openTrapdoor();
        break;
    case Ending::TwoFatalHits:
        r.fatalHitNext();
        r.h.frames(10);
        r.blockAhead();
        break;
    case Ending::PauseInTheLastSecond:
        r.fatalHitNext();
        r.h.frames(2);
        r.h.tap(places::kPauseX, places::kPauseY);
        break;
    case Ending::PauseAndResumeInTheLastSecond:
        r.fatalHitNext();
        r.h.frames(2);
        r.h.tap(places::kPauseX, places::kPauseY);
        r.h.frames(kSettleFrames);
        r.h.tap(places::kOverlayResumeX, places::kOverlayButtonsY);
        break;
    case Ending::PauseAndMenuInTheLastSecond:
        r.fatalHitNext();
        r.h.frames(2);
        r.h.tap(places::kPauseX, places::kPauseY);
        // Lets the overlay finish its fade, so that the menu is entered before the end timer fires
        // and the run is abandoned without an award.
        r.h.frames(kSettleFrames);
        r.h.tap(places::kOverlayMenuX, places::kOverlayButtonsY);
        break;
    case Ending::MenuWhileTheOverlayFadesIn:
        r.fatalHitNext();
        // 20 and 3 frames put the menu tap at frame 23, with the overlay still fading and the end
        // timer still to fire.
        r.h.frames(20);
        r.h.tap(places::kPauseX, places::kPauseY);
        r.h.frames(3);
        r.h.tap(places::kOverlayMenuX, places::kOverlayButtonsY);
        break;
    case Ending::ResumeWhileTheEndWaitsForTheFade:
        // The end timer fires while the overlay still fades in; resume is tapped after that.
        r.fatalHitNext();
        // 25 and 8 frames make 33, past the 30 of the last second, so the end is already asked for
        // when resume is tapped.
        r.h.frames(25);
        r.h.tap(places::kPauseX, places::kPauseY);
        r.h.frames(8);
        r.h.tap(places::kOverlayResumeX, places::kOverlayButtonsY);
        break;
    }
}

TEST(RunEndTest, ARunEndsOnceWhateverMeetsItsEnd) {
    struct Case {
        const char* name;
        Ending ending;
        const char* lastScene;
        bool awarded;
    };
    const Case cases[] = {
        {"falling out of the course", Ending::FallOut, "afterplay", true},
        {"the last life lost", Ending::LastLife, "afterplay", true},
        {"a fall in the last second", Ending::LastLifeThenFallOut, "afterplay", true},
        {"a second fatal hit", Ending::TwoFatalHits, "afterplay", true},
        {"a pause in the last second", Ending::PauseInTheLastSecond, "afterplay", true},
        {"pause and resume in the last second", Ending::PauseAndResumeInTheLastSecond, "afterplay", true},
        {"the menu in the last second", Ending::PauseAndMenuInTheLastSecond, "menu", false},
        // The menu waits for the fade, the end timer fires meanwhile: the latest request wins.
        {"the menu while the overlay fades in", Ending::MenuWhileTheOverlayFadesIn, "afterplay", true},
        {"resume after the end, before the fade is over", Ending::ResumeWhileTheEndWaitsForTheFade,
         "afterplay", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness r;
        r.h.records().http.clear();
        play(r, c.ending);
        r.h.frames(90);
        EXPECT_EQ(r.h.scene(), c.lastScene);
        EXPECT_FALSE(r.h.p().scenes().overlay().has_value());
        // A run this short earns the least award, 1, so an end counted twice would show as 2 in
        // totalcoins.
        const std::int64_t award = c.awarded ? 1 : 0;
        EXPECT_EQ(r.h.g().totalcoins, award) << "awarded at most once";
        EXPECT_EQ(r.h.g().temptotalcoins, award);
        if (c.awarded) {
            EXPECT_EQ(r.h.dump()["store"]["totalcoins"], award);
        }
    }
}

TEST(RunEndTest, CompetitionRunEndsInItsOwnScene) {
    RunHarness r("worldcompetition");
    r.bareCourse(kLevels);
    r.openTrapdoor();
    double feet = 0;
    // Each call overwrites feet, so it keeps the last height seen. y grows downwards, hence a
    // value beyond kCourseBottom means below the course.
    const double x = r.untilTheRunEnds([&] { feet = r.hero().y; });
    EXPECT_GT(feet, kCourseBottom) << "out of the course, the run ends at once";
    EXPECT_EQ(r.h.scene(), "afterworldcompetition");
    EXPECT_EQ(r.h.g().tempworldcompetitiontotalcoins, kCompetitionMode.award(x, 0));
    // At a hundred units a coin an x beyond 200 already gives 2, so the check tells a real award
    // from the least one, 1.
    EXPECT_GT(r.h.g().tempworldcompetitiontotalcoins, 1) << "a hundred units a coin";
    EXPECT_EQ(r.h.g().totalcoins, 0);
}

TEST(RunEndTest, TheEndEmptiesTheCourseAndStopsTheRunSound) {
    RunHarness r;
    r.bareCourse();
    // Gives the lists something to lose: on a bare course an empty list at the end would prove
    // little.
    r.course().add_block({r.hero().x + 300, r.hero().y - 8});
    r.course().add_bonus({r.hero().x + 300, r.hero().y - 8}, BonusKind::XmasGift);
    r.endByLastLife([&] {
        EXPECT_TRUE(r.run->course().grounds().empty());
        EXPECT_TRUE(r.run->course().blocks().empty());
        EXPECT_TRUE(r.run->course().bonuses().empty());
        EXPECT_FALSE(r.playing(catalogue::sounds.run));
    });
}

} // namespace
} // namespace tolvex::run::testing
