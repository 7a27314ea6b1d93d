#include "app/catalogue.h"
#include "competition/competition_support.h"
#include "platform/headless/headless.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace tolvex::competition {
namespace {

using testing::awaitHttp;
using testing::GameHarness;
using testing::HarnessOptions;
using testing::Leaf;
using testing::ServedAnswer;

using Rgb = std::vector<int>;
const Rgb kBlack{0, 0, 0};
const Rgb kWhite{255, 255, 255};
const Rgb kGreen{0, 200, 0};
constexpr const char* kError = "Internet connection not found. Can not load scores";
constexpr const char* kLoading = "Loading...";
constexpr const char* kNoBoard = "The scores could not be read. Please try again later";

// One drawn row of the table: its four texts and their colours, read back from the display.
struct Row {
    std::string rank, player, country, score;
    Rgb rankColor, playerColor, countryColor, scoreColor;
};

struct Table {
    std::vector<Leaf> headings;
    std::vector<Row> rows;
};

// Reads the table by where its texts sit: headings bold 14 at top 40, row n bold 12 at top 50 + 12n,
// columns by their left edges.
Table readTable(GameHarness& h) {
    Table t;
    std::map<int, Row> rows;
    for (auto& l : testing::labels(h)) {
        const float size = l.j["size"].get<float>();
        if (size == 14 && l.j["bold"] == true && std::abs(l.top() - 40) < 0.5f) {
            t.headings.push_back(l);
            continue;
        }
        if (size != 12 || l.j["bold"] != true) {
            continue;
        }
        const float n = (l.top() - 50) / 12;
        EXPECT_NEAR(n, std::round(n), 1e-3) << "row text off the row grid: " << l.text();
        Row& r = rows[static_cast<int>(std::lround(n))];
        const float left = l.left();
        if (std::abs(left - 20) < 0.5f) {
            r.rank = l.text(), r.rankColor = l.color();
        } else if (std::abs(left - 70) < 0.5f) {
            r.player = l.text(), r.playerColor = l.color();
        } else if (std::abs(left - 200) < 0.5f) {
            r.country = l.text(), r.countryColor = l.color();
        } else if (std::abs(left - 400) < 0.5f) {
            r.score = l.text(), r.scoreColor = l.color();
        } else {
            ADD_FAILURE() << "row text in no column: " << l.text() << " at " << left;
        }
    }
    int expected = 1;
    for (auto& [n, r] : rows) {
        EXPECT_EQ(n, expected++) << "rows follow each other every 12 units from the first";
        t.rows.push_back(std::move(r));
    }
    return t;
}

std::string rowsJson(int count, int pos) {
    nlohmann::json a;
    a["scores"] = nlohmann::json::array();
    for (int i = 1; i <= count; ++i) {
        const std::string number = std::to_string(i);
        a["scores"].push_back({{"playername", "P" + number}, {"country", "C"}, {"score", 1000 - i}});
    }
    a["pos"] = pos;
    return a.dump();
}

class LeaderboardTest : public ::testing::Test {
protected:
    ServedAnswer server;
    std::unique_ptr<GameHarness> h;

    void startGame() { h = std::make_unique<GameHarness>(testing::scoreServiceAt(server.baseUrl())); }

    // Shows `scene` with `body` served as the answer and lets the answer in.
    void show(const std::string& body, const std::string& scene = "mystats", int status = 200) {
        server.set(body, status);
        startGame();
        h->p().scenes().gotoScene(scene);
        ASSERT_TRUE(awaitHttp(*h)) << "the answer never came";
    }

    bool errorShown() { return !h->find(kError).empty(); }
};

TEST_F(LeaderboardTest, DrawsTheAnswerAsATable) {
    show(R"({"scores":[{"playername":"Ann","country":"France","score":900},
                       {"playername":"Bob","country":"Peru","score":700},
                       {"playername":"Cy","country":"Chad","score":5}],"pos":2})");
    const Table t = readTable(*h);
    ASSERT_EQ(t.headings.size(), 4u);
    const std::pair<const char*, float> headings[] = {
        {"Rank", 20}, {"Player", 70}, {"Country", 200}, {"Score", 400}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(t.headings[i].text(), headings[i].first);
        EXPECT_NEAR(t.headings[i].left(), headings[i].second, 0.5f);
        EXPECT_EQ(t.headings[i].color(), kBlack) << "headings are black";
    }
    ASSERT_EQ(t.rows.size(), 3u);
    EXPECT_EQ(t.rows[0].rank, "1.");
    EXPECT_EQ(t.rows[0].player, "Ann");
    EXPECT_EQ(t.rows[0].country, "France");
    EXPECT_EQ(t.rows[0].score, "900");
    EXPECT_EQ(t.rows[2].rank, "3.");
    for (int i : {0, 2}) {
        const Row& r = t.rows[i];
        EXPECT_EQ(r.rankColor, kBlack);
        EXPECT_EQ(r.playerColor, kBlack);
        EXPECT_EQ(r.countryColor, kBlack);
        EXPECT_EQ(r.scoreColor, kBlack);
    }
    const Row& mine = t.rows[1];
    EXPECT_EQ(mine.playerColor, kGreen) << "the sender's row shows its player in green";
    EXPECT_EQ(mine.scoreColor, kGreen);
    EXPECT_EQ(mine.rankColor, kWhite) << "and its rank and country in white";
    EXPECT_EQ(mine.countryColor, kWhite);
    EXPECT_FALSE(errorShown());
    EXPECT_EQ(h->find(app::catalogue::buttons.menu).size(), 1u);
}

TEST_F(LeaderboardTest, RowsAndTheHighlightedOne) {
    struct Case {
        const char* what;
        std::string body;
        std::size_t rows;
        int highlighted; // 1-based, 0 for none
    };
    const Case cases[] = {
        {"empty scores", R"({"scores":[],"pos":1})", 0, 0},
        {"pos 0", rowsJson(3, 0), 3, 0},
        {"pos beyond the last row", rowsJson(3, 4), 3, 0},
        {"pos negative", rowsJson(3, -1), 3, 0},
        {"pos missing", R"({"scores":[{"playername":"A","country":"B","score":1}]})", 1, 0},
        {"pos as a string", R"({"scores":[{"playername":"A","country":"B","score":1}],"pos":"1"})", 1, 0},
        {"pos as true", R"({"scores":[{"playername":"A","country":"B","score":1}],"pos":true})", 1, 0},
        {"pos 1.0 is the number 1", R"({"scores":[{"playername":"A","country":"B","score":1}],"pos":1.0})", 1,
         1},
        {"pos 1.5", R"({"scores":[{"playername":"A","country":"B","score":1}],"pos":1.5})", 1, 0},
        {"the last of many", rowsJson(40, 40), 40, 40},
        {"more rows than the screen holds", rowsJson(60, 3), 60, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        show(c.body);
        const Table t = readTable(*h);
        EXPECT_EQ(t.headings.size(), 4u) << "the headings are drawn whatever the rows";
        ASSERT_EQ(t.rows.size(), c.rows) << "every element of scores gets a row";
        for (std::size_t i = 0; i < t.rows.size(); ++i) {
            const bool mine = static_cast<int>(i) + 1 == c.highlighted;
            EXPECT_EQ(t.rows[i].rank, std::to_string(i + 1) + ".");
            EXPECT_EQ(t.rows[i].playerColor, mine ? kGreen : kBlack) << "row " << i + 1;
            EXPECT_EQ(t.rows[i].rankColor, mine ? kWhite : kBlack) << "row " << i + 1;
        }
        EXPECT_FALSE(errorShown());
    }
}

TEST_F(LeaderboardTest, FieldsAreCutToTenBytesAndWrongTypesShowEmpty) {
    struct Case {
        const char* what;
        nlohmann::json row;
        std::string player, country, score;
    };
    const Case cases[] = {
        {"twelve letters",
         {{"playername", "ABCDEFGHIJKL"}, {"country", "Netherlands"}, {"score", 12}},
         "ABCDEFGHIJ",
         "Netherland",
         "12"},
        {"exactly ten",
         {{"playername", "ABCDEFGHIJ"}, {"country", "Kazakhstan"}, {"score", 0}},
         "ABCDEFGHIJ",
         "Kazakhstan",
         "0"},
        {"multi-byte, cut between characters",
         {{"playername", "Zoë Müller"}, {"country", "Österreich"}, {"score", 7}},
         "Zoë Müll",
         "Österreic",
         "7"},
        // The tenth byte falls inside a character: the label keeps the bytes, the renderer copes.
        {"multi-byte, cut inside a character",
         {{"playername", "aéééééé"}, {"country", "日本国日本"}, {"score", 7}},
         "a\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3",
         "日本国\xE6",
         "7"},
        {"the score is never cut",
         {{"playername", "A"}, {"country", "B"}, {"score", 123456789012345}},
         "A",
         "B",
         "123456789012345"},
        {"a score beyond the signed range",
         {{"playername", "A"}, {"country", "B"}, {"score", 18446744073709551615u}},
         "A",
         "B",
         "18446744073709551615"},
        {"a negative score", {{"playername", "A"}, {"country", "B"}, {"score", -3}}, "A", "B", "-3"},
        {"a fractional score", {{"playername", "A"}, {"country", "B"}, {"score", 12.5}}, "A", "B", "12.5"},
        {"a whole score sent as a float",
         {{"playername", "A"}, {"country", "B"}, {"score", 12.0}},
         "A",
         "B",
         "12"},
        {"wrong types", {{"playername", 42}, {"country", nullptr}, {"score", "900"}}, "", "", ""},
        {"more wrong types", {{"playername", {"x"}}, {"country", {{"a", 1}}}, {"score", true}}, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        show(nlohmann::json{{"scores", {c.row}}, {"pos", 1}}.dump(-1, ' ', false,
                                                                  nlohmann::json::error_handler_t::replace));
        const Table t = readTable(*h);
        ASSERT_EQ(t.rows.size(), 1u);
        EXPECT_EQ(t.rows[0].player, c.player);
        EXPECT_EQ(t.rows[0].country, c.country);
        EXPECT_EQ(t.rows[0].score, c.score);
        EXPECT_FALSE(errorShown());
        // The driver's dump and a screenshot take whatever bytes the labels hold.
        EXPECT_NO_THROW((void)h->dump().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        testing::TempDir shots;
        EXPECT_TRUE(platform::headless::writeScreenshot(h->p(), shots.path() / "cut.png", 1));
    }
}

TEST_F(LeaderboardTest, AnswersThatAreNoLeaderboardSaySo) {
    struct Case {
        const char* what;
        std::string body;
        std::string logged;
    };
    const std::string row = R"({"playername":"A","country":"B","score":1})";
    const Case cases[] = {
        {"not JSON", "<html>Service Unavailable</html>", "Leaderboard answer ignored: not JSON"},
        {"an empty body", "", "Leaderboard answer ignored: not JSON"},
        {"nested too deep",
         R"({"scores":[)" + row + R"(],"x":)" + std::string(100000, '[') + std::string(100000, ']') + "}",
         "Leaderboard answer ignored: nested too deep"},
        {"too large", R"({"scores":[)" + row + R"(],"x":")" + std::string(2 << 20, 'x') + "\"}",
         "Leaderboard answer ignored: too large"},
        {"a list", "[1,2]", "Leaderboard answer ignored: not a JSON object"},
        {"no scores", R"({"pos":1})", "Leaderboard answer ignored: no scores"},
        {"scores not a list", R"({"scores":{"a":1},"pos":1})",
         "Leaderboard answer ignored: scores is not a list"},
        {"a row that is no object", R"({"scores":[)" + row + R"(,7],"pos":1})",
         "Leaderboard answer ignored: row 2 is not an object"},
        {"a row without a score",
         R"({"scores":[)" + row + "," + row + R"(,{"playername":"A","country":"B"}]})",
         "Leaderboard answer ignored: row 3 has no score"},
        {"a row without a name", R"({"scores":[{"country":"B","score":1}]})",
         "Leaderboard answer ignored: row 1 has no playername"},
        {"a row without a country", R"({"scores":[{"playername":"A","score":1}]})",
         "Leaderboard answer ignored: row 1 has no country"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        show(c.body);
        EXPECT_EQ(h->find(kNoBoard).size(), 1u);
        EXPECT_FALSE(errorShown()) << "the network did answer";
        EXPECT_TRUE(readTable(*h).headings.empty()) << "no headings over an error";
        EXPECT_TRUE(readTable(*h).rows.empty()) << "no half-drawn table";
        const auto& log = h->p().log.lines();
        EXPECT_NE(std::find(log.begin(), log.end(), c.logged), log.end()) << "the log names the problem";
        EXPECT_EQ(h->find(app::catalogue::buttons.menu).size(), 1u) << "the menu button still works";
    }
}

// One line says what the board is doing, from the moment it is shown to the answer, whatever comes.
TEST(LeaderboardLinesTest, TheBoardSaysWhatItIsDoing) {
    enum class Serve { Hang, Refuse, Answer };
    struct Case {
        const char* what;
        Serve serve;
        int status;
        std::string body;
        const char* line; // the one line shown at the end, or none with the table drawn
    };
    const Case cases[] = {
        {"no answer yet", Serve::Hang, 0, "", kLoading},
        {"no connection", Serve::Refuse, 0, "", kError},
        {"a 404 page", Serve::Answer, 404, "<html><body><h1>404 Not Found</h1></body></html>", kNoBoard},
        {"JSON that is no board", Serve::Answer, 200, R"({"status":"ok"})", kNoBoard},
        {"a board", Serve::Answer, 200, rowsJson(2, 1), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ServedAnswer server(c.body, c.status);
        testing::RefusingPort refusing;
        if (c.serve == Serve::Hang) {
            server.neverAnswer();
        }
        GameHarness h(testing::scoreServiceAt(c.serve == Serve::Refuse
                                                  ? "http://127.0.0.1:" + std::to_string(refusing.port())
                                                  : server.baseUrl()));
        h.p().scenes().gotoScene("mystats");
        EXPECT_EQ(h.find(kLoading).size(), 1u) << "said from the first frame";
        if (c.serve == Serve::Hang) {
            // The request is out and read by the service, which keeps it waiting.
            for (int i = 0; i < 5000 && server.requests() == 0; ++i) {
                h.frames(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            ASSERT_EQ(server.requests(), 1u);
            h.p().events.drain();
            h.frames(30);
        } else {
            ASSERT_TRUE(awaitHttp(h)) << "the answer never came";
        }
        for (const char* line : {kLoading, kError, kNoBoard}) {
            EXPECT_EQ(h.find(line).size(), c.line != nullptr && std::string(c.line) == line ? 1u : 0u)
                << line;
        }
        EXPECT_EQ(readTable(h).headings.size(), c.line == nullptr ? 4u : 0u);
        EXPECT_EQ(h.find(app::catalogue::buttons.menu).size(), 1u) << "the way back is there throughout";
    }
}

TEST_F(LeaderboardTest, AnErrorStatusIsReadLikeAnyAnswer) {
    show(rowsJson(2, 1), "mystats", 500);
    EXPECT_EQ(readTable(*h).rows.size(), 2u);
    EXPECT_FALSE(errorShown());
}

TEST(LeaderboardNetworkTest, ANetworkFailureShowsTheErrorLabel) {
    // The harness's score address is a closed local port.
    GameHarness h;
    h.p().scenes().gotoScene("stats");
    ASSERT_TRUE(awaitHttp(h));
    const auto label = h.find(kError);
    ASSERT_EQ(label.size(), 1u);
    EXPECT_EQ(label[0]["size"], 12);
    EXPECT_EQ(label[0]["color"], nlohmann::json({255, 255, 255}));
    EXPECT_NEAR(label[0]["x"].get<float>(), 240, 0.5f) << "centred";
    EXPECT_LT(label[0]["y"].get<float>(), 160) << "a little above the centre";
    EXPECT_GT(label[0]["y"].get<float>(), 110);
    EXPECT_TRUE(h.find("Rank").empty());
    const auto& log = h.p().log.lines();
    EXPECT_NE(std::find(log.begin(), log.end(), "Network error!"), log.end());
}

TEST_F(LeaderboardTest, AnAnswerForAScreenLeftBehindIsDropped) {
    server.set(rowsJson(3, 1));
    startGame();
    h->p().scenes().gotoScene("mystats");
    // Leave before the answer can be delivered (answers come in only between frames).
    h->tap(testing::places::kCornerMenuX, testing::places::kCornerMenuY);
    ASSERT_EQ(h->scene(), "menu");
    ASSERT_TRUE(awaitHttp(*h));
    h->frames(20);
    EXPECT_EQ(server.requests(), 1u) << "the request was sent and answered";
    EXPECT_TRUE(h->find("Rank").empty()) << "nothing of the leaderboard is drawn into the menu";
    EXPECT_TRUE(h->find("P1").empty());
    EXPECT_TRUE(h->find(kError).empty());
}

TEST_F(LeaderboardTest, OnlyTheLatestShowingDrawsItsAnswer) {
    server.set(rowsJson(3, 1));
    startGame();
    auto& scenes = h->p().scenes();
    scenes.gotoScene("mystats");
    // A screen that discards nothing, so the leaderboard is shown again without being rebuilt.
    scenes.gotoScene("userDetails");
    scenes.gotoScene("mystats");
    ASSERT_TRUE(awaitHttp(*h));
    EXPECT_EQ(h->records().http.size(), 2u) << "every showing sends its own exchange";
    EXPECT_EQ(h->find("Rank").size(), 1u) << "one table, from the second showing";
    EXPECT_EQ(h->find(app::catalogue::buttons.menu).size(), 1u) << "one set of buttons";
    EXPECT_EQ(h->find("P3").size(), 1u);
}

TEST(LeaderboardScreenTest, ButtonsAndTheDimmedBackdrop) {
    for (const char* scene : {"stats", "mystats"}) {
        SCOPED_TRACE(scene);
        GameHarness h;
        h.g().withBackgroundMousic = false;
        h.p().scenes().gotoScene(scene);
        EXPECT_FALSE(h.p().scenes().isLoaded("menu")) << "the leaderboard discards every other screen";
        const auto all = testing::leaves(h);
        const auto& sky = all.front().j;
        EXPECT_EQ(sky["asset"], app::catalogue::screenElements.sky);
        EXPECT_NEAR(sky["alpha"].get<float>(), 0.6f, 1e-3);
        h.expectPlaced(app::catalogue::buttons.menu,
                       {testing::places::kCornerMenuX, testing::places::kCornerMenuY, 30});
        const auto& front = all.back().j;
        EXPECT_EQ(front["asset"], app::catalogue::buttons.soundPlay) << "the music toggle, off, in front";
        EXPECT_EQ(front["x"], 480);
        EXPECT_EQ(front["y"], 30);
        EXPECT_TRUE(h.p().audio().playing().empty()) << "with the music off nothing plays";

        h.tap(testing::places::kCornerMenuX, testing::places::kCornerMenuY);
        EXPECT_EQ(h.scene(), "menu");
        EXPECT_TRUE(h.p().scenes().isChanging()) << "the menu fades in";
    }
}

TEST(LeaderboardScreenTest, AdvertisementOdds) {
    // Enough showings that one in two and one in three cannot be mistaken for each other.
    struct Case {
        const char* scene;
        double low, high;
    };
    for (const auto& c : {Case{"stats", 0.42, 0.58}, Case{"mystats", 0.24, 0.42},
                          Case{"afterworldcompetition", 0.42, 0.58}}) {
        SCOPED_TRACE(c.scene);
        GameHarness h;
        h.g().showAdvertisments = true;
        constexpr int kShowings = 300;
        for (int i = 0; i < kShowings; ++i) {
            h.p().scenes().gotoScene(c.scene);
            h.p().scenes().gotoScene("userDetails");
        }
        int shows = 0;
        for (const auto& a : h.records().ads) {
            shows += a["call"] == "show" ? 1 : 0;
        }
        const double share = static_cast<double>(shows) / kShowings;
        EXPECT_GE(share, c.low);
        EXPECT_LE(share, c.high);

        GameHarness off;
        for (int i = 0; i < 20; ++i) {
            off.p().scenes().gotoScene(c.scene);
            off.p().scenes().gotoScene("userDetails");
        }
        EXPECT_TRUE(off.records().ads.empty()) << "no advertisement before a run allowed them";
    }
}

} // namespace
} // namespace tolvex::competition
