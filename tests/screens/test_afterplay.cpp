#include "app/catalogue.h"
#include "app/interstitial.h"
#include "screens/screen_checks.h"
#include "support/game_harness.h"

#include <gtest/gtest.h>

namespace tolvex::screens {
namespace {

namespace catalogue = app::catalogue;
using testing::GameHarness;
using testing::kSettleFrames;
using testing::observedEffect;

// Where a finished free run leaves the player: on `afterplay`, entered without an effect.
void finishRun(GameHarness& h, std::int64_t earned) {
    h.g().temptotalcoins = earned;
    h.p().scenes().gotoScene("afterplay");
    h.frames(2);
    ASSERT_EQ(h.scene(), "afterplay");
}

TEST(AfterplayTest, ShowsTheCoinsEarnedBesideTheCoinIcon) {
    for (const std::int64_t earned : {1, 47, 123456}) {
        SCOPED_TRACE(earned);
        GameHarness h;
        finishRun(h, earned);
        EXPECT_FALSE(h.p().scenes().isLoaded("menu")) << "the screen left behind is let go";

        h.expectPlaced(catalogue::buttons.oopsbackground, {240, 160, 350, 158});

        const auto icon = h.find(catalogue::shopimages.coin);
        const auto coins = h.find(std::to_string(earned));
        ASSERT_EQ(icon.size(), 1u);
        ASSERT_EQ(coins.size(), 1u);
        EXPECT_EQ(icon[0]["w"], 35);
        EXPECT_LT(icon[0]["x"].get<float>(), 240) << "the icon lies left of the panel's centre";
        EXPECT_EQ(coins[0]["size"], 20);
        EXPECT_GT(coins[0]["x"].get<float>() - coins[0]["w"].get<float>() / 2,
                  icon[0]["x"].get<float>() + 17.5f)
            << "the number stands right of the icon";
        EXPECT_NEAR(coins[0]["y"].get<float>(), icon[0]["y"].get<float>(), 1) << "on the same line";
        EXPECT_LT(coins[0]["x"].get<float>() + coins[0]["w"].get<float>() / 2, 240 + 175) << "on the panel";

        float lastX = 0;
        for (const char* b : {catalogue::buttons.menu, catalogue::buttons.play, catalogue::buttons.store}) {
            const auto hit = h.find(b);
            ASSERT_EQ(hit.size(), 1u) << b;
            EXPECT_EQ(hit[0]["w"], 35);
            EXPECT_GT(hit[0]["y"].get<float>(), 160) << "on the lower part of the panel";
            EXPECT_LT(hit[0]["y"].get<float>() + 17.5f, 160 + 79);
            EXPECT_GT(hit[0]["x"].get<float>(), lastX) << "menu, play, shop from left to right";
            lastX = hit[0]["x"].get<float>();
        }
        EXPECT_TRUE(h.find(catalogue::buttons.soundPause).empty()) << "no music toggle here";
    }
}

TEST(AfterplayTest, ButtonsLeadWhereTheySay) {
    struct Case {
        const char* button;
        const char* leadsTo;
        const char* effect;
    };
    const Case cases[] = {
        {catalogue::buttons.menu, "menu", "crossfade"},
        {catalogue::buttons.play, "play", "fade"},
        {catalogue::buttons.store, "shop", "fade"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leadsTo);
        GameHarness h;
        finishRun(h, 5);
        h.tapOn(c.button);
        EXPECT_EQ(h.scene(), c.leadsTo);
        EXPECT_EQ(observedEffect(h), c.effect);
    }
}

TEST(AfterplayTest, ADoubleTapOnMenuOpensOnlyTheMenu) {
    // The menu's play button comes in right under afterplay's menu button.
    GameHarness h;
    finishRun(h, 5);
    const auto menu = h.find(catalogue::buttons.menu);
    ASSERT_EQ(menu.size(), 1u);
    const float x = menu[0]["x"].get<float>(), y = menu[0]["y"].get<float>();
    h.tap(x, y);
    h.frames(4);
    h.tap(x, y);
    h.frames(kSettleFrames * 2);
    EXPECT_EQ(h.scene(), "menu");
}

TEST(AfterplayTest, AFingerHeldThroughTheEndOfARunPressesNoButton) {
    // A player holding a high jump when the run ends lifts the finger on this screen: that is no tap.
    for (const char* button : {catalogue::buttons.menu, catalogue::buttons.play, catalogue::buttons.store}) {
        SCOPED_TRACE(button);
        GameHarness h;
        finishRun(h, 5);
        const auto hit = h.find(button);
        ASSERT_EQ(hit.size(), 1u);
        const float x = hit[0]["x"].get<float>(), y = hit[0]["y"].get<float>();

        GameHarness held;
        held.touch(platform::TouchPhase::Began, x, y);
        finishRun(held, 5);
        held.touch(platform::TouchPhase::Ended, x, y);
        held.frames(kSettleFrames * 2);
        EXPECT_EQ(held.scene(), "afterplay") << "the run's finger pressed the after-run screen's button";
        held.tap(x, y);
        held.frames(kSettleFrames * 2);
        EXPECT_NE(held.scene(), "afterplay") << "a tap of its own still works";
    }
}

int countShows(GameHarness& h) {
    int shows = 0;
    const auto& ads = h.records().ads;
    for (std::size_t i = 0; i < ads.size(); ++i) {
        if (ads[i]["call"] == "show") {
            EXPECT_EQ(ads[i]["kind"], "interstitial");
            // Initialised again each time, with its provider and the application id, just before.
            EXPECT_TRUE(i > 0 && ads[i - 1]["call"] == "init" && ads[i - 1]["provider"] == "vungle" &&
                        ads[i - 1]["appId"] == "<set>");
            ++shows;
        }
    }
    EXPECT_EQ(ads.size(), 2u * static_cast<std::size_t>(shows)) << "every init is followed by a show";
    return shows;
}

TEST(InterstitialTest, AboutHalfOfTheEntriesToAfterplayAskWhenAdvertismentsAreOn) {
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed);
        GameHarness h(testing::withSeed(7));
        h.g().showAdvertisments = allowed;
        // A screen of nothing to step away to, so each entry to afterplay is a fresh one.
        h.p().scenes().registerScene("blank", [] { return std::make_unique<platform::Scene>(); });
        const auto drawsBefore = h.p().random.draws();
        constexpr int kEntries = 400;
        for (int i = 0; i < kEntries; ++i) {
            h.p().scenes().gotoScene("afterplay");
            h.p().scenes().gotoScene("blank");
        }
        EXPECT_EQ(h.p().random.draws() - drawsBefore, static_cast<std::uint64_t>(kEntries))
            << "one draw per entry, advertisements allowed or not";
        const int shows = countShows(h);
        if (allowed) {
            EXPECT_GE(shows, kEntries * 35 / 100);
            EXPECT_LE(shows, kEntries * 65 / 100);
        } else {
            EXPECT_EQ(shows, 0) << "no network: no advertisement is ever asked for";
        }
    }
}

TEST(InterstitialTest, BoundTwoAsksAboutOnceInThree) {
    GameHarness h(testing::withSeed(11));
    h.g().showAdvertisments = true;
    constexpr int kCalls = 600;
    for (int i = 0; i < kCalls; ++i) {
        app::tryShowInterstitial(h.game(), 2);
    }
    const int shows = countShows(h);
    EXPECT_GE(shows, kCalls / 4);
    EXPECT_LE(shows, kCalls * 42 / 100);
}

} // namespace
} // namespace tolvex::screens
