#include "app/catalogue.h"
#include "competition/competition_support.h"

#include <gtest/gtest.h>

namespace tolvex::competition {
namespace {

using testing::GameHarness;

TEST(AfterworldcompetitionTest, ShowsTheResultAndLeadsToTheLeaderboard) {
    for (std::int64_t result : {1, 57, 123456}) {
        SCOPED_TRACE(result);
        GameHarness h;
        h.g().tempworldcompetitiontotalcoins = result;
        h.p().scenes().gotoScene("afterworldcompetition");
        EXPECT_FALSE(h.p().scenes().isLoaded("menu")) << "the screen discards every other one";

        const auto all = testing::leaves(h);
        for (const auto& l : all) {
            EXPECT_EQ(l.j["alpha"], 1) << "everything opaque: " << l.j.dump();
            EXPECT_NE(l.j.value("asset", ""), app::catalogue::buttons.menu) << "no menu button";
            EXPECT_NE(l.j.value("asset", ""), app::catalogue::buttons.soundPause) << "no music toggle";
        }
        h.expectPlaced(app::catalogue::buttons.worldcompetitionbackground, {240, 160, 250, 273});

        const auto label = h.find("Total distance: " + std::to_string(result));
        ASSERT_EQ(label.size(), 1u) << "the result with no unit after it";
        EXPECT_EQ(label[0]["size"], 20);
        EXPECT_EQ(label[0]["x"], 240);
        const float labelY = label[0]["y"].get<float>();
        EXPECT_LT(labelY, 160) << "just above the panel's centre";
        EXPECT_GT(labelY, 120);

        const auto play = h.find(app::catalogue::buttons.play);
        ASSERT_EQ(play.size(), 1u);
        h.expectPlaced(app::catalogue::buttons.play, {240, play[0]["y"].get<float>(), 50});
        EXPECT_GE(play[0]["y"].get<float>() - 25, labelY + label[0]["h"].get<float>() / 2)
            << "below the label";
        EXPECT_EQ(h.g().tempworldcompetitiontotalcoins, result) << "the result stays for the leaderboard";

        h.tapOn(app::catalogue::buttons.play);
        EXPECT_EQ(h.scene(), "stats");
        EXPECT_TRUE(h.p().scenes().isChanging()) << "the leaderboard fades in";
        EXPECT_EQ(h.records().http.size(), 1u) << "the leaderboard submits the result";
    }
}

} // namespace
} // namespace tolvex::competition
