// Not a check: draws every menu screen and the shop into docs/screens/ for the docs. Run with
//   tolvex_tests --gtest_also_run_disabled_tests --gtest_filter='ScreenShots.*'
#include "app/catalogue.h"
#include "screens/screen_checks.h"
#include "support/game_harness.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tolvex::screens {
namespace {

namespace catalogue = app::catalogue;
using testing::GameHarness;
using testing::kSettleFrames;

void shoot(GameHarness& h, const std::string& name) {
    const auto dir = std::filesystem::path(TOLVEX_SOURCE_RESOURCES) / "docs" / "screens";
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(platform::headless::writeScreenshot(h.p(), dir / (name + ".png"), 2)) << name;
}

TEST(ScreenShots, DISABLED_WriteEveryScreen) {
    GameHarness h;
    h.frames(kSettleFrames);
    shoot(h, "menu");

    h.tapOn(catalogue::buttons.play);
    h.frames(kSettleFrames);
    shoot(h, "selectgame");
    h.tap(240 + 94.5f + 30, 110);
    h.frames(kSettleFrames);
    shoot(h, "showfreemodeHelp");
    h.tap(240, 160);
    h.frames(kSettleFrames);
    h.tap(240 + 94.5f + 30, 210);
    h.frames(kSettleFrames);
    shoot(h, "showworldcompetitionHelp");
    h.tap(240, 160);
    h.frames(kSettleFrames);

    // A player with some progress: one track enabled, one locked, one at the top.
    h.game().prefs.setInt("totalcoins", 950);
    h.game().prefs.setInt("magnetvalue", 3);
    h.game().prefs.setInt("giftValue", 6);
    h.game().prefs.setInt("shieldValue", 4);
    h.game().prefs.save();
    h.g().temptotalcoins = 128;
    h.p().scenes().gotoScene("afterplay");
    h.frames(kSettleFrames);
    shoot(h, "afterplay");

    h.tapOn(catalogue::buttons.store);
    h.frames(kSettleFrames);
    shoot(h, "shop");
}

} // namespace
} // namespace tolvex::screens
