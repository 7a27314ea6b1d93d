#include "app/catalogue.h"
#include "app/music_toggle.h"
#include "support/game_harness.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tolvex::app {
namespace {

using testing::GameHarness;
using testing::HarnessOptions;

bool themePlaying(GameHarness& h) {
    for (const auto& s : h.p().audio().playing()) {
        if (s.asset == catalogue::screenElements.musicTracks1 && s.loops == -1) {
            return true;
        }
    }
    return false;
}

TEST(StartupTest, FirstLaunchWithAnEmptyDataFolder) {
    GameHarness h;
    EXPECT_EQ(h.scene(), "menu");
    EXPECT_TRUE(themePlaying(h)) << "the theme loops without end from start-up";
    EXPECT_FLOAT_EQ(h.p().audio().volume(), 0.6f);
    const auto& g = h.g();
    EXPECT_EQ(g.totalcoins, 0);
    EXPECT_EQ(g.myMagnet->getMagnetValue(), 1);
    EXPECT_EQ(g.giftValue, 1);
    EXPECT_EQ(g.shieldValue, 1);
    EXPECT_EQ(g.Mainusername, "");
    EXPECT_EQ(g.Mainusercountry, "");
    EXPECT_TRUE(g.withBackgroundMousic);
    EXPECT_FALSE(g.showAdvertisments);
    EXPECT_EQ(g.centerX, 240);
    EXPECT_EQ(g.centerY, 160);
    EXPECT_EQ(h.dump()["store"], nlohmann::json::object()) << "nothing is stored before the first save";
    EXPECT_EQ(&h.game().newMagnet(), g.myMagnet) << "there is only ever one magnet";
}

TEST(StartupTest, SavedValuesSurviveARestart) {
    testing::TempDir dir;
    {
        GameHarness h({.dataDir = dir.path()});
        h.g().totalcoins = 42;
        h.g().myMagnet->setMagnetValue(3);
        h.game().savePrefs();
        const auto store = h.dump()["store"];
        EXPECT_EQ(store, (nlohmann::json{{"totalcoins", 42},
                                         {"magnetvalue", 3},
                                         {"giftValue", 1},
                                         {"shieldValue", 1},
                                         {"username", ""},
                                         {"usercountry", ""},
                                         {"stagesLocked", nlohmann::json::array()}}));
    }
    GameHarness again({.dataDir = dir.path()});
    EXPECT_EQ(again.g().totalcoins, 42);
    EXPECT_EQ(again.g().myMagnet->getMagnetValue(), 3);
    EXPECT_TRUE(again.g().withBackgroundMousic) << "every launch starts with the music on";
}

TEST(StartupTest, UnreadablePreferencesStartWithDefaultsAndAreKeptAside) {
    struct Case {
        const char* what;
        const char* content;
        std::int64_t coins;
        std::string name;
        bool keptAside;
    };
    const Case cases[] = {
        {"garbage", "\x01\x02 not json at all", 0, "", true},
        {"truncated", R"({"totalcoins": 900, "username": "Ann)", 0, "", true},
        {"number where a text belongs", R"({"totalcoins": 900, "username": 5})", 900, "", false},
        {"text where a number belongs", R"({"totalcoins": "900", "username": "Ann"})", 0, "Ann", false},
        {"huge value", R"({"totalcoins": 1e400, "username": "Ann"})", 0, "", true},
        {"beyond whole numbers", R"({"totalcoins": 99999999999999999999999, "username": "Ann"})", 0, "Ann",
         false},
    };
    for (const auto& c : cases) {
        testing::TempDir dir;
        const auto file = dir.path() / "preferences.json";
        std::ofstream(file) << c.content;
        GameHarness h({.dataDir = dir.path()});
        EXPECT_EQ(h.g().totalcoins, c.coins) << c.what;
        EXPECT_EQ(h.g().Mainusername, c.name) << c.what;
        EXPECT_FALSE(h.p().log.lines().empty()) << c.what << ": what was ignored is logged";
        const auto aside = dir.path() / "preferences.json.bad-1";
        EXPECT_EQ(std::filesystem::exists(aside), c.keptAside) << c.what;
        if (c.keptAside) {
            // A later save must not destroy what a repair could recover.
            h.game().savePrefs();
            std::ifstream in(aside);
            std::string kept((std::istreambuf_iterator<char>(in)), {});
            EXPECT_EQ(kept, c.content) << c.what;
        }
    }
}

// A store that cannot be read (here a folder in its place) shows the last good copy's progress,
// keeps the session's in memory, says on the menu that it cannot be saved, and saves it all once
// the store can be written again.
TEST(StartupTest, AStoreThatCannotBeReadShowsTheLastGoodCopyAndSaysSo) {
    testing::TempDir dir;
    {
        GameHarness h({.dataDir = dir.path()});
        h.g().totalcoins = 42;
        h.game().savePrefs();
        EXPECT_TRUE(h.find(kCannotSaveNotice).empty());
    }
    const auto file = dir.path() / "preferences.json";
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    GameHarness h({.dataDir = dir.path()});
    EXPECT_EQ(h.g().totalcoins, 42);
    EXPECT_EQ(h.find(kCannotSaveNotice).size(), 1u);
    h.g().totalcoins += 10; // a run's award
    h.game().savePrefs();
    h.game().loadPrefs();
    EXPECT_EQ(h.g().totalcoins, 52);

    std::filesystem::remove(file);
    h.game().loadPrefs();
    h.p().scenes().gotoScene("mystats");
    h.p().scenes().gotoScene("menu");
    h.frames(1);
    EXPECT_TRUE(h.find(kCannotSaveNotice).empty());
    EXPECT_EQ(GameHarness({.dataDir = dir.path()}).g().totalcoins, 52);
}

// The course a fresh game lays in its first free run, two seconds in.
nlohmann::json firstCourse(std::uint64_t seed) {
    HarnessOptions o;
    o.seed = seed;
    GameHarness h(o);
    h.p().scenes().gotoScene("play");
    h.frames(60);
    const auto run = h.dump()["run"];
    return {run["grounds"], run["blocks"], run["bonuses"]};
}

TEST(StartupTest, EachLaunchOfTheWindowLaysAnotherCourseAndASeedFixesIt) {
    using platform::launchSeed;
    // The window and the page (a game a person plays) take a fresh seed at every launch.
    const std::uint64_t first = launchSeed(std::nullopt, true), second = launchSeed(std::nullopt, true);
    EXPECT_NE(first, second);
    EXPECT_NE(firstCourse(first), firstCourse(second)) << "seeds " << first << " and " << second;
    // --seed fixes it anywhere; headless, without one, it is the fixed default, so scripts replay.
    EXPECT_EQ(launchSeed(42, true), 42u);
    EXPECT_EQ(launchSeed(0, false), 0u);
    EXPECT_EQ(launchSeed(std::nullopt, false), platform::kFixedSeed);
    EXPECT_EQ(firstCourse(platform::kFixedSeed), firstCourse(launchSeed(std::nullopt, false)));
}

// A bare screen carrying the music toggle, as every screen with one does.
class ToggleScreen : public GameScene {
public:
    using GameScene::GameScene;
    void enter(platform::Group& view) override { toggle = std::make_unique<MusicToggle>(game, view); }
    std::unique_ptr<MusicToggle> toggle;
};

TEST(MusicToggleTest, AlternatesStrictlyAndStaysInPlace) {
    GameHarness h;
    for (const char* name : {"toggle-a", "toggle-b"}) {
        h.p().scenes().registerScene(name, [&h] { return std::make_unique<ToggleScreen>(h.game()); });
    }
    h.p().scenes().gotoScene("toggle-a");
    for (int i = 0; i < 9; ++i) {
        const bool wasOn = h.g().withBackgroundMousic;
        SCOPED_TRACE("tap " + std::to_string(i));
        h.tap(470, 30); // the button's right half lies outside the content area
        h.expectPlaced(wasOn ? catalogue::buttons.soundPlay : catalogue::buttons.soundPause,
                       {testing::places::kMusicX, testing::places::kMusicY, 30});
        EXPECT_EQ(h.g().withBackgroundMousic, !wasOn);
        EXPECT_EQ(themePlaying(h), !wasOn);
    }
    // After an odd number of taps the music is off; effects still sound.
    ASSERT_FALSE(h.g().withBackgroundMousic);
    const auto punch = h.p().audio().load(catalogue::sounds.punch);
    EXPECT_GT(h.game().play_sound(punch), 0);
    // Entering a screen with the music off stops every sound playing at that moment.
    h.p().scenes().gotoScene("toggle-b");
    EXPECT_TRUE(h.p().audio().playing().empty());
    EXPECT_EQ(h.find(catalogue::buttons.soundPlay).size(), 1u);

    // Turning it on again restarts the theme from its beginning.
    h.tap(470, 30);
    EXPECT_TRUE(themePlaying(h));
}

} // namespace
} // namespace tolvex::app
