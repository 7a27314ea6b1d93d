#include "app/catalogue.h"
#include "screens/screen_checks.h"
#include "support/game_harness.h"

#include <gtest/gtest.h>

#include <optional>

namespace tolvex::screens {
namespace {

namespace catalogue = app::catalogue;
using testing::GameHarness;
using testing::kSettleFrames;
using testing::observedEffect;

constexpr float kFreeY = 110, kCompetitionY = 210, kHelpX = 240 + 94.5f + 30;

void openSelectgame(GameHarness& h) {
    h.frames(2);
    h.tapOn(catalogue::buttons.play);
    h.frames(kSettleFrames);
    ASSERT_EQ(h.scene(), "selectgame");
}

TEST(SelectgameTest, ButtonsLeadWhereTheySay) {
    struct Case {
        float x, y;
        const char* leadsTo;
        const char* effect;
    };
    const Case cases[] = {
        {15, 15, "menu", "none"},
        {240, kFreeY, "play", "fade"},
        {240, kCompetitionY, "userDetails", "fade"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leadsTo);
        GameHarness h;
        openSelectgame(h);
        EXPECT_FALSE(h.p().scenes().isLoaded("menu")) << "the menu is let go, to be built afresh";
        h.tap(c.x, c.y);
        EXPECT_EQ(h.scene(), c.leadsTo);
        EXPECT_EQ(observedEffect(h), c.effect);
    }
}

TEST(SelectgameTest, WorldCompetitionNeedsANameAndACountryAsStoredAtTheTap) {
    struct Case {
        std::optional<std::string> name, country;
        const char* leadsTo;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, "userDetails"},
        {"", "", "userDetails"},
        {"Ann", "", "userDetails"},
        {"", "Norway", "userDetails"},
        {"Ann", std::nullopt, "userDetails"},
        {" ", "  ", "worldcompetition"},
        {"Ann", "Norway", "worldcompetition"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.value_or("(none)") + " / " + c.country.value_or("(none)"));
        GameHarness h;
        openSelectgame(h);
        // Written after mode selection was built: only the store at the moment of the tap counts.
        if (c.name) {
            h.game().prefs.setString("username", *c.name);
        }
        if (c.country) {
            h.game().prefs.setString("usercountry", *c.country);
        }
        h.game().prefs.save();
        h.tap(240, kCompetitionY);
        EXPECT_EQ(h.scene(), c.leadsTo);
    }
}

struct HelpCase {
    const char* overlay;
    float helpY;
    std::vector<std::string> lines;
    float promptGap;
    // A spot on the panel above a mode button of the screen beneath.
    float buttonBeneathY;
};

const HelpCase kHelpCases[] = {
    {"showfreemodeHelp",
     kFreeY,
     {"Collect as many coins as you can", "upgrade magnet and shield",
      "in order to get better at world competition"},
     35,
     kFreeY},
    {"showworldcompetitionHelp",
     kCompetitionY,
     {"Run as far as you can", "Become worlds number one!", ""},
     15,
     kCompetitionY},
};

TEST(HelpOverlayTest, ShowsItsTextsOnThePanel) {
    for (const auto& c : kHelpCases) {
        SCOPED_TRACE(c.overlay);
        GameHarness h;
        openSelectgame(h);
        h.tap(kHelpX, c.helpY);
        EXPECT_EQ(h.p().scenes().overlay(), c.overlay);
        h.frames(6);
        ASSERT_NE(h.p().scenes().overlayView(), nullptr);
        EXPECT_NEAR(h.p().scenes().overlayView()->alpha, 0.5f, 0.1f) << "the overlay fades in";
        h.frames(kSettleFrames);
        EXPECT_FLOAT_EQ(h.p().scenes().currentView()->alpha, 1) << "the screen beneath stays as it is";

        h.expectPlaced(catalogue::buttons.helpbackground, {240, 160, 350, 158});

        std::vector<float> ys;
        auto lines = c.lines;
        lines.push_back("Tap to continue");
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const auto t = h.find(lines[i]);
            ASSERT_FALSE(t.empty()) << lines[i];
            const auto& o = t.back();
            EXPECT_EQ(o["x"], 240) << lines[i];
            EXPECT_EQ(o["size"], i < 3 ? 14 : 18) << lines[i];
            EXPECT_FALSE(o["bold"].get<bool>()) << lines[i];
            EXPECT_FALSE(o["tap"].get<bool>()) << "texts let taps through to the panel";
            EXPECT_LT(o["w"].get<float>(), 350) << lines[i] << " fits on the panel";
            ys.push_back(o["y"].get<float>());
        }
        EXPECT_LT(ys[0], 160) << "the lines start above the panel's centre";
        EXPECT_FLOAT_EQ(ys[1] - ys[0], 20);
        EXPECT_FLOAT_EQ(ys[2] - ys[1], 20);
        EXPECT_FLOAT_EQ(ys[3] - ys[2], c.promptGap);
        EXPECT_LT(ys[3] + 9, 160 + 79) << "the prompt stays on the panel";
    }
}

TEST(HelpOverlayTest, OnlyAPanelTapClosesAndNothingBeneathStarts) {
    for (const auto& c : kHelpCases) {
        SCOPED_TRACE(c.overlay);
        GameHarness h;
        openSelectgame(h);
        h.tap(kHelpX, c.helpY);
        h.frames(kSettleFrames);

        // Beside the panel: the back button and the music toggle beneath hear nothing.
        h.tap(testing::places::kCornerMenuX, testing::places::kCornerMenuY);
        h.tap(470, 30);
        h.frames(kSettleFrames);
        EXPECT_EQ(h.p().scenes().overlay(), c.overlay);
        EXPECT_EQ(h.scene(), "selectgame");
        EXPECT_TRUE(h.g().withBackgroundMousic);

        // On the panel, right over a mode button: the overlay flips away, no game starts.
        h.tap(240, c.buttonBeneathY);
        h.frames(kSettleFrames);
        EXPECT_FALSE(h.p().scenes().overlay().has_value());
        EXPECT_EQ(h.scene(), "selectgame");

        // A tap on a text closes it as well; afterwards the screen answers as before.
        h.tap(kHelpX, c.helpY);
        h.frames(kSettleFrames);
        h.tapOn(c.lines[0]);
        h.frames(kSettleFrames);
        EXPECT_FALSE(h.p().scenes().overlay().has_value());
        EXPECT_EQ(h.find(catalogue::buttons.freemode).size(), 1u) << "mode selection is unchanged";
        h.tap(240, kFreeY);
        EXPECT_EQ(h.scene(), "play");
    }
}

TEST(HelpOverlayTest, ClosesWithAFlipFade) {
    GameHarness h;
    openSelectgame(h);
    h.tap(kHelpX, kFreeY);
    h.frames(kSettleFrames);
    h.tap(240, 160);
    h.frames(6);
    const platform::Group* view = h.p().scenes().overlayView();
    ASSERT_NE(view, nullptr);
    EXPECT_LT(view->xScale, 0.9f) << "the panel squeezes towards the centre line";
    h.tap(240, 160); // a second tap while it closes changes nothing
    h.frames(kSettleFrames);
    EXPECT_FALSE(h.p().scenes().overlay().has_value());
}

TEST(SelectgameTest, TakesNoTapBeforeItCanBeSeenAndActsOnceItShows) {
    // Mode selection fades in after the menu has faded out: its buttons lie where the menu showed
    // its sky and its leaderboard button.
    struct Case {
        const char* what;
        int framesAfterPlay;
        float x, y;
        const char* leadsTo;
    };
    const Case cases[] = {
        {"the menu's sky over free mode, 100 ms after play", 3, 240, kFreeY, "selectgame"},
        {"the menu's leaderboard button over world competition", 3, 190, 195, "selectgame"},
        {"free mode, visible and fading in", testing::kFadingInFrames, 240, kFreeY, "play"},
        {"world competition, visible and fading in", testing::kFadingInFrames, 190, 195, "userDetails"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GameHarness h;
        h.frames(2);
        h.tapOn(catalogue::buttons.play);
        h.frames(c.framesAfterPlay);
        ASSERT_EQ(h.scene(), "selectgame");
        ASSERT_TRUE(h.p().scenes().isChanging());
        h.tap(c.x, c.y);
        h.frames(kSettleFrames * 2);
        EXPECT_EQ(h.scene(), c.leadsTo);
        EXPECT_FALSE(h.p().scenes().overlay().has_value());
    }
}

TEST(SelectgameTest, TakesTapsWhileItFadesIn) {
    GameHarness h;
    h.frames(2);
    h.tapOn(catalogue::buttons.play);
    h.frames(testing::kFadingInFrames);
    ASSERT_TRUE(h.p().scenes().isChanging());
    // A help overlay opens at once; the mode buttons beneath it are then out of reach.
    h.tap(kHelpX, kFreeY);
    EXPECT_EQ(h.p().scenes().overlay(), "showfreemodeHelp");
    h.tap(240, kCompetitionY);
    h.frames(kSettleFrames * 2);
    EXPECT_EQ(h.scene(), "selectgame");

    // A mode chosen while the screen still fades in starts once the fade has played.
    h.tap(240, 160); // the panel
    h.frames(kSettleFrames);
    ASSERT_FALSE(h.p().scenes().overlay().has_value());
    h.tap(testing::places::kCornerMenuX, testing::places::kCornerMenuY);
    ASSERT_EQ(h.scene(), "menu");
    h.tapOn(catalogue::buttons.play);
    h.frames(testing::kFadingInFrames);
    h.tap(240, kFreeY);
    EXPECT_EQ(h.scene(), "selectgame");
    h.frames(kSettleFrames);
    EXPECT_EQ(h.scene(), "play");
}

} // namespace
} // namespace tolvex::screens
