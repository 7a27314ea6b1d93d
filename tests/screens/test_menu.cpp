#include "app/catalogue.h"
#include "screens/screen_checks.h"
#include "support/game_harness.h"

#include <gtest/gtest.h>

namespace tolvex::screens {
namespace {

namespace catalogue = app::catalogue;
using testing::GameHarness;
using testing::kSettleFrames;
using testing::observedEffect;

float centreX(GameHarness& h, const char* asset, std::size_t copies = 1, std::size_t copy = 0) {
    auto hits = h.find(asset);
    EXPECT_EQ(hits.size(), copies) << asset;
    return hits.size() <= copy ? 0 : hits[copy]["x"].get<float>();
}

TEST(MenuTest, ButtonsFadeToTheirScreensAndTheRestIsInert) {
    struct Case {
        float x, y;
        const char* leadsTo;
    };
    const Case cases[] = {
        {90, 195, "selectgame"}, {190, 195, "mystats"}, {290, 195, "shop"}, {390, 195, "initialuserdetails"},
        {240, 270, "menu"}, // the hero
        {60, 314, "menu"},  // the ground
        {60, 60, "menu"},   // the backdrop
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leadsTo);
        GameHarness h;
        h.frames(2);
        h.tap(c.x, c.y);
        EXPECT_EQ(h.scene(), c.leadsTo);
        EXPECT_EQ(observedEffect(h), std::string(c.leadsTo) == "menu" ? "none" : "fade");
    }
}

TEST(MenuTest, LayoutFollowsTheRowsAndTheStrip) {
    GameHarness h;
    h.frames(1);
    const char* row[] = {catalogue::buttons.play, catalogue::buttons.scores, catalogue::buttons.store,
                         catalogue::buttons.settingsbutton};
    for (int i = 0; i < 4; ++i) {
        const auto b = h.find(row[i]);
        ASSERT_EQ(b.size(), 1u) << row[i];
        EXPECT_FLOAT_EQ(b[0]["x"].get<float>(), 90.0f + 100.0f * static_cast<float>(i));
        EXPECT_GT(b[0]["y"].get<float>() - 34.5f, 160.0f) << "the row lies below the centre";
        EXPECT_EQ(b[0]["w"], 69);
        EXPECT_TRUE(b[0]["tap"].get<bool>());
    }
    h.expectPlaced(catalogue::hero.run, {240, 270, 66, 82});

    // The strip: ends centred on x = 0 and on the last middle piece's right edge, the middles
    // edge to edge, one unit higher, their top under the hero's feet.
    const auto left = h.find(catalogue::screenElements.ground_left);
    const auto mids = h.find(catalogue::screenElements.ground_center);
    const auto right = h.find(catalogue::screenElements.ground_right);
    ASSERT_EQ(left.size(), 1u);
    ASSERT_EQ(mids.size(), 15u);
    ASSERT_EQ(right.size(), 1u);
    const float w = left[0]["w"].get<float>();
    EXPECT_FLOAT_EQ(left[0]["x"].get<float>(), 0);
    for (int i = 0; i < 15; ++i) {
        EXPECT_FLOAT_EQ(mids[i]["x"].get<float>(), w / 2 + static_cast<float>(i) * w);
        EXPECT_FLOAT_EQ(mids[i]["y"].get<float>(), left[0]["y"].get<float>() - 1);
    }
    EXPECT_FLOAT_EQ(mids[0]["y"].get<float>() - mids[0]["h"].get<float>() / 2, 270 + 41);
    EXPECT_FLOAT_EQ(right[0]["x"].get<float>(), mids[14]["x"].get<float>() + w / 2);
    EXPECT_FLOAT_EQ(right[0]["y"].get<float>(), left[0]["y"].get<float>());

    const auto rate = h.find(catalogue::buttons.rateme);
    ASSERT_EQ(rate.size(), 1u);
    EXPECT_GT(rate[0]["x"].get<float>(), 400) << "the rate button sits in the bottom-right corner";
    EXPECT_GT(rate[0]["y"].get<float>(), 280);
}

TEST(MenuTest, ComingBackAgainAndAgainLeavesOneOfEverything) {
    GameHarness h;
    h.frames(kSettleFrames);
    const auto timersOnMenu = h.p().timers.size();
    const auto countsAreSingle = [&] {
        EXPECT_EQ(h.find(catalogue::hero.run).size(), 1u);
        EXPECT_EQ(h.find(catalogue::screenElements.ground_left).size(), 1u);
        EXPECT_EQ(h.find(catalogue::screenElements.ground_center).size(), 15u);
        EXPECT_EQ(h.find(catalogue::screenElements.ground_right).size(), 1u);
        EXPECT_EQ(h.find(catalogue::buttons.play).size(), 1u);
        EXPECT_EQ(h.find(catalogue::buttons.rateme).size(), 1u);
        EXPECT_EQ(h.find(catalogue::buttons.soundPause).size(), 1u);
        EXPECT_EQ(h.p().timers.size(), timersOnMenu) << "one drift timer, no more";
    };
    countsAreSingle();
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        // Through the shop (which lets the menu go) and back with a fade.
        h.tapOn(catalogue::buttons.store);
        h.frames(kSettleFrames);
        ASSERT_EQ(h.scene(), "shop");
        EXPECT_EQ(h.p().timers.size(), timersOnMenu - 1) << "leaving the menu ends its drift";
        h.tapOn(catalogue::buttons.menu);
        h.frames(kSettleFrames);
        ASSERT_EQ(h.scene(), "menu");
        countsAreSingle();
        // Through mode selection and straight back.
        h.tapOn(catalogue::buttons.play);
        h.frames(kSettleFrames);
        h.tapOn(catalogue::buttons.menu);
        h.frames(1);
        ASSERT_EQ(h.scene(), "menu");
        countsAreSingle();
        // Shown again on the same scene object, which was never let go.
        h.p().scenes().gotoScene("blank");
        h.p().scenes().gotoScene("menu");
        h.frames(1);
        countsAreSingle();
    }
}

TEST(MenuTest, BackdropDriftsAndWraps) {
    GameHarness h;
    const char* near = catalogue::backgrounds_village.near1;
    const char* far = catalogue::backgrounds_village.far;
    const char* far2 = catalogue::backgrounds_village.far2;
    EXPECT_FLOAT_EQ(centreX(h, near), 100);
    EXPECT_FLOAT_EQ(centreX(h, far), -100);
    EXPECT_FLOAT_EQ(centreX(h, far2), -100);

    // First tick (100 ms = frame 3): the 1000-wide far layers start with their left edge at -600,
    // past both limits, and jump to their reset places at once.
    h.frames(3);
    EXPECT_FLOAT_EQ(centreX(h, near), 99);
    EXPECT_NEAR(centreX(h, far), -100 + 500, 1e-3);
    EXPECT_NEAR(centreX(h, far2), -200 + 500, 1e-3);
    h.frames(3);
    EXPECT_NEAR(centreX(h, far), 400 - 0.002, 1e-3);
    EXPECT_NEAR(centreX(h, far2), 300 - 0.005, 1e-3);

    // Tick 800 (80 s) brings the near layer to -700; tick 801 (80.1 s, frame 2403) wraps it onto its
    // twin's place, 880 to the right where their faded ends overlap, so the village shown does not change.
    h.frames(2400 - 6);
    EXPECT_FLOAT_EQ(centreX(h, near, 2, 0), -700);
    EXPECT_FLOAT_EQ(centreX(h, near, 2, 1), 180);
    h.frames(3);
    EXPECT_FLOAT_EQ(centreX(h, near, 2, 0), 179);
    EXPECT_FLOAT_EQ(centreX(h, near, 2, 1), 179 + 880);
}

TEST(MenuTest, RateButtonOpensTheStorePageOnlyForAndroid) {
    GameHarness h;
    h.frames(2);
    const std::string link = "market://details?id=" + h.game().config.storePackageId;
    h.tapOn(catalogue::buttons.rateme);
    ASSERT_EQ(h.records().urls, std::vector<std::string>{link});
    EXPECT_EQ(h.scene(), "menu") << "the menu stays on screen";

    h.game().rateit.setPlatformName("Other");
    h.tapOn(catalogue::buttons.rateme);
    EXPECT_EQ(h.records().urls.size(), 1u) << "another platform name opens nothing";

    // Loading the menu anew sets the link up again.
    h.tapOn(catalogue::buttons.store);
    h.frames(kSettleFrames);
    h.tapOn(catalogue::buttons.menu);
    h.frames(kSettleFrames);
    h.tapOn(catalogue::buttons.rateme);
    EXPECT_EQ(h.records().urls, (std::vector<std::string>{link, link}));
}

TEST(MenuTest, TapsWhileTheMenuFadesInAreHeard) {
    GameHarness h;
    h.frames(2);
    h.tapOn(catalogue::buttons.store);
    h.frames(kSettleFrames);
    h.tapOn(catalogue::buttons.menu); // back to the menu with a fade
    ASSERT_EQ(h.scene(), "menu");
    h.tapOn(catalogue::buttons.rateme);
    EXPECT_TRUE(h.records().urls.empty()) << "while the shop fades out the menu cannot be seen";
    h.frames(testing::kFadingInFrames);
    ASSERT_TRUE(h.p().scenes().isChanging());
    h.tapOn(catalogue::buttons.rateme);
    EXPECT_EQ(h.records().urls.size(), 1u);
    // A scene change asked for meanwhile waits for the fade to end.
    h.tap(290, 195);
    EXPECT_EQ(h.scene(), "menu");
    h.frames(kSettleFrames * 2);
    EXPECT_EQ(h.scene(), "shop");
}

} // namespace
} // namespace tolvex::screens
