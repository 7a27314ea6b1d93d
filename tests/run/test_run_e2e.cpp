#include "platform/headless/driver.h"
#include "run_fixture.h"
#include "support/run_binary.h"

#include <cmath>
#include <fstream>
#include <sstream>

namespace tolvex::run::testing {
namespace {

std::string freeRunScript() {
    std::ifstream in(std::string(TOLVEX_SOURCE_RESOURCES) + "/tests/run/free_run.txt");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(RunEndToEndTest, AFreeRunFromTheMenuEndsByItselfWithItsAwardStored) {
    const std::string script = freeRunScript();
    ASSERT_FALSE(script.empty());
    tolvex::testing::TempDir data;
    const auto bin = tolvex::testing::runHeadless(
        script, {"--data-dir", data.path().string(), "--seed", "7", "--reachability", "127.0.0.1:1"});
    ASSERT_EQ(bin.status, 0) << bin.err;
    ASSERT_EQ(bin.dumps.size(), 2u) << bin.err;
    const auto& during = bin.dumps[0];
    ASSERT_EQ(during["scene"], "play");
    EXPECT_EQ(during["run"]["state"], nullptr);
    EXPECT_GT(during["run"]["player"]["x"].get<double>(), 200) << "running since the fade began";
    const auto& last = bin.dumps[1];
    ASSERT_EQ(last["scene"], "afterplay") << "the run ended by itself";
    const std::int64_t award = last["globals"]["temptotalcoins"];
    EXPECT_GT(award, 1) << "the player's jumps carried the hero beyond 1000";
    EXPECT_EQ(last["globals"]["totalcoins"], award);
    EXPECT_EQ(last["store"]["totalcoins"], award);
    EXPECT_EQ(last["globals"]["showAdvertisments"], false);

    // The same script and seed in-process replay the very same run; there the hero's distance and
    // the gift tally at the moment of the end can be read.
    HarnessOptions options;
    options.seed = 7;
    GameHarness h(options);
    RunScene* run = nullptr;
    double endX = -1, endTally = -1;
    platform::ListenerId late = 0;
    // Looks after the run's own step, so it sees the step that ends the run.
    const auto atEnd = [&] {
        if (run != nullptr && h.scene() != "play") {
            endX = run->hero().x;
            endTally = run->addmeters();
            run = nullptr;
            h.p().frames.remove(late);
        }
    };
    const platform::ListenerId early = h.p().frames.add([&] {
        if (run == nullptr && endX < 0 && (run = h.currentScene<RunScene>()) != nullptr) {
            late = h.p().frames.add(atEnd);
        }
    });
    std::istringstream in(script);
    std::ostringstream out, err;
    platform::headless::DriverOptions driver;
    driver.dumpGame = [&](nlohmann::json& d) { app::addGameDump(h.game(), d); };
    ASSERT_EQ(platform::headless::runScript(h.p(), h.records(), in, out, err, driver), 0) << err.str();
    h.p().frames.remove(early);
    ASSERT_GE(endX, 0) << "the in-process run ended too";
    EXPECT_EQ(h.g().temptotalcoins, award) << "a seed replays a run";
    EXPECT_EQ(award, kFreeMode.award(endX, endTally))
        << "ended at x=" << endX << " with a tally of " << endTally;
    EXPECT_EQ(h.dump()["frame"], last["frame"]);
}

// Under a file-size limit smaller than the store, the save at the end of the run fails and is
// logged; the game goes on (the signal that such a write raises would end it).
TEST(RunEndToEndTest, AFileSizeLimitFailsTheSaveWithoutEndingTheGame) {
    tolvex::testing::TempDir data;
    const auto bin = tolvex::testing::runHeadless(
        freeRunScript() + "frames 30\ndump\n",
        {"--data-dir", data.path().string(), "--seed", "7", "--reachability", "127.0.0.1:1"}, "ulimit -f 0;");
    ASSERT_EQ(bin.status, 0) << bin.err;
    ASSERT_EQ(bin.dumps.size(), 3u);
    const auto& last = bin.dumps[2];
    EXPECT_EQ(last["scene"], "afterplay");
    EXPECT_GT(last["globals"]["totalcoins"].get<std::int64_t>(), 0);
    EXPECT_TRUE(last["store"].empty()) << "nothing reached the disk";
    const std::string log = last["log"].dump();
    EXPECT_NE(log.find("saving"), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(data.path() / "preferences.json"));
}

} // namespace
} // namespace tolvex::run::testing
