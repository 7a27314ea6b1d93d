#include "app/catalogue.h"
#include "competition/competition_support.h"
#include "competition/proofs.h"
#include "competition/score_exchange.h"
#include "platform/headless/headless.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

namespace tolvex::competition {
namespace {

using testing::awaitHttp;
using testing::GameHarness;
using testing::HarnessOptions;

// The reference score service as a child process on a port of its choosing, stopped at the end.
class ScoreService {
public:
    ScoreService(const std::filesystem::path& binary, const std::filesystem::path& db,
                 bool acceptUnproven = false) {
        int out[2];
        if (::pipe(out) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            // A game that sends no proofs ranks only on the open board. The headless game plays
            // faster than the clock, which a proof's arrival is checked against: no slack is too much.
            ::execl(binary.c_str(), binary.c_str(), "--db", db.c_str(), "--listen", "127.0.0.1:0",
                    "--proof-slack", "86400",
                    acceptUnproven ? "--accept-unproven" : static_cast<char*>(nullptr),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        std::string seen;
        const std::regex ready(R"(tolvex-scores listening on 127\.0\.0\.1:(\d+))");
        // Bounded: a service that never gets ready fails the test instead of hanging it.
        for (int i = 0; i < 200 && port_.empty(); ++i) {
            pollfd pfd{out[0], POLLIN, 0};
            if (::poll(&pfd, 1, 50) <= 0) {
                continue;
            }
            char buf[256];
            const auto n = ::read(out[0], buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            seen.append(buf, static_cast<std::size_t>(n));
            std::smatch m;
            if (std::regex_search(seen, m, ready)) {
                port_ = m[1];
            }
        }
        ::close(out[0]);
    }

    ~ScoreService() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }

    ScoreService(const ScoreService&) = delete;
    ScoreService& operator=(const ScoreService&) = delete;

    const std::string& port() const { return port_; }

private:
    pid_t pid_ = -1;
    std::string port_;
};

TEST(CompetitionEndToEndTest, ARunIsSubmittedAndItsRowHighlighted) {
    const std::filesystem::path binary = TOLVEX_TEST_BINARY_DIR "/bin/tolvex-scores";
    if (!std::filesystem::exists(binary)) {
        GTEST_SKIP() << "tolvex-scores is not built";
    }
    testing::TempDir dir;
    // An open board: the other players' results are sent without proofs.
    ScoreService service(binary, dir.path() / "scores.db", true);
    ASSERT_FALSE(service.port().empty()) << "the score service never said it was listening";
    const std::string base = "http://127.0.0.1:" + service.port();

    GameHarness h(testing::scoreServiceAt(base, 7));
    // Two other players on the board already, one far ahead and one behind.
    for (const auto& [device, name, score] :
         {std::tuple{"dev-ahead", "Ahead", 999999}, {"dev-behind", "Behind", 0}}) {
        ScoreEntry other{score, name, "Elsewhere"};
        h.p().http().get(scoreUrl(base, scoreQuery(other, device)), [](const platform::HttpResult&) {});
    }
    ASSERT_TRUE(awaitHttp(h));
    h.game().prefs.setString("username", "Tolvexer");
    h.game().prefs.setString("usercountry", "Norway");
    h.game().prefs.save(); // the run re-reads the store when it ends

    // A run that is never touched falls and ends by itself.
    h.p().scenes().gotoScene("worldcompetition");
    ASSERT_TRUE(h.runUntil([&] { return h.scene() == "afterworldcompetition"; }, 30 * 600))
        << "the competition run never ended";
    const std::int64_t result = h.g().tempworldcompetitiontotalcoins;
    h.frames(testing::kSettleFrames);
    h.tapOn(app::catalogue::buttons.play);
    ASSERT_EQ(h.scene(), "stats");
    ASSERT_TRUE(awaitHttp(h));
    h.frames(testing::kSettleFrames);

    // The sender's row: player and score green.
    std::vector<std::string> green;
    for (const auto& l : testing::labels(h)) {
        if (l.color() == std::vector<int>{0, 200, 0}) {
            green.push_back(l.text());
        }
    }
    EXPECT_EQ(green, (std::vector<std::string>{"Tolvexer", std::to_string(result)}));
    EXPECT_FALSE(h.find("Ahead").empty());
    EXPECT_FALSE(h.find("Behind").empty());
    EXPECT_TRUE(h.find("Internet connection not found. Can not load scores").empty());
}

// On a service that ranks only proven results: the run is played on the service's ticket, its proof
// taken and its result ranked; then its row plays the recorded run to its end, and the board comes back.
TEST(CompetitionEndToEndTest, AProvenRunRanksAndItsRowPlaysIt) {
    const std::filesystem::path binary = TOLVEX_TEST_BINARY_DIR "/bin/tolvex-scores";
    if (!std::filesystem::exists(binary)) {
        GTEST_SKIP() << "tolvex-scores is not built";
    }
    testing::TempDir dir;
    ScoreService service(binary, dir.path() / "scores.db");
    ASSERT_FALSE(service.port().empty()) << "the score service never said it was listening";
    GameHarness h(testing::scoreServiceAt("http://127.0.0.1:" + service.port(), 7));
    h.game().prefs.setString("username", "Tolvexer");
    h.game().prefs.setString("usercountry", "Norway");
    h.game().prefs.save();

    h.p().scenes().gotoScene("selectgame");
    ASSERT_TRUE(awaitHttp(h));
    ASSERT_TRUE(dumpProofs(h.game())["held"].is_object()) << "a ticket is in hand: " << dumpProofs(h.game());
    h.frames(testing::kSettleFrames);
    h.tapOn(app::catalogue::buttons.worldcompetition);
    // A few jumps, so that the run is not one that any untouched run would give.
    for (int i = 0; i < 3 && h.scene() == "worldcompetition"; ++i) {
        h.frames(40);
        if (h.scene() == "worldcompetition") { // a run that ended meanwhile takes no tap of its own
            h.tap(240, 200);
        }
    }
    ASSERT_TRUE(h.runUntil([&] { return h.scene() == "afterworldcompetition"; }, 30 * 600));
    const std::int64_t result = h.g().tempworldcompetitiontotalcoins;
    h.frames(testing::kSettleFrames);
    h.tapOn(app::catalogue::buttons.play);
    ASSERT_TRUE(awaitHttp(h));
    ASSERT_TRUE(awaitHttp(h));
    h.frames(testing::kSettleFrames);
    EXPECT_EQ(dumpProofs(h.game())["lastProof"],
              R"(200 {"proven":true,"score":)" + std::to_string(result) + "}")
        << "the proof was taken";
    std::vector<std::string> green;
    for (const auto& l : testing::labels(h)) {
        if (l.color() == std::vector<int>{0, 200, 0}) {
            green.push_back(l.text());
        }
    }
    ASSERT_EQ(green, (std::vector<std::string>{"Tolvexer", std::to_string(result)}))
        << "the proven result ranks";

    const nlohmann::json board = h.dump()["display"];
    h.tapOn("Tolvexer");
    ASSERT_TRUE(awaitHttp(h));
    ASSERT_TRUE(h.runUntil([&] { return h.scene() == "worldcompetition"; }, 5)) << dumpProofs(h.game());
    ASSERT_TRUE(h.runUntil([&] { return h.scene() == "stats" && !h.p().scenes().isChanging(); }, 30 * 600));
    EXPECT_EQ(dumpProofs(h.game())["watched"], "matched")
        << "the service's record played to its recorded end";
    h.frames(testing::kSettleFrames);
    EXPECT_EQ(h.dump()["display"], board) << "the same board";
    EXPECT_EQ(h.g().tempworldcompetitiontotalcoins, result);
}

// Not a check: draws the competition screens into docs/screens/. Run with
// tolvex_tests --gtest_also_run_disabled_tests --gtest_filter='CompetitionScreens.*'
TEST(CompetitionScreens, DISABLED_WriteScreenshots) {
    const std::filesystem::path out = std::filesystem::path(TOLVEX_SOURCE_RESOURCES) / "docs" / "screens";
    std::filesystem::create_directories(out);
    const char* names[] = {"Mira",  "Kenji", "Aleksandra", "Tolvexer", "Sam",   "Océane",   "Priya", "Jonas",
                           "Lucía", "Wei",   "Fatima",     "Björn",    "Amara", "Santiago", "Yuki"};
    const char* countries[] = {"Brazil",  "Japan",  "Poland",  "Norway",    "USA",
                               "France",  "India",  "Germany", "Spain",     "China",
                               "Morocco", "Sweden", "Ghana",   "Argentina", "Japan"};
    nlohmann::json answer{{"scores", nlohmann::json::array()}, {"pos", 4}};
    for (int i = 0; i < 15; ++i) {
        answer["scores"].push_back(
            {{"playername", names[i]}, {"country", countries[i]}, {"score", 5210 - 317 * i}});
    }
    testing::ServedAnswer server(answer.dump());
    GameHarness h(testing::scoreServiceAt(server.baseUrl()));
    const auto shot = [&](const char* name) {
        h.frames(20);
        EXPECT_TRUE(platform::headless::writeScreenshot(h.p(), out / (std::string(name) + ".png"), 2));
    };
    h.game().prefs.setString("username", "Tolvexer");
    h.g().tempworldcompetitiontotalcoins = 4259;
    h.p().scenes().gotoScene("afterworldcompetition");
    shot("afterworldcompetition");
    h.tapOn(app::catalogue::buttons.play);
    ASSERT_TRUE(awaitHttp(h));
    shot("stats");

    h.p().scenes().gotoScene("userDetails");
    shot("userDetails");

    // Nothing stored, and the score address a closed port: the prompts, and the error label.
    GameHarness offline;
    offline.p().scenes().gotoScene("initialuserdetails");
    offline.frames(20);
    EXPECT_TRUE(platform::headless::writeScreenshot(offline.p(), out / "initialuserdetails.png", 2));
    offline.p().scenes().gotoScene("mystats");
    ASSERT_TRUE(awaitHttp(offline));
    offline.frames(20);
    EXPECT_TRUE(platform::headless::writeScreenshot(offline.p(), out / "mystats.png", 2));
}

} // namespace
} // namespace tolvex::competition
