#include "app/catalogue.h"
#include "competition/competition_support.h"
#include "competition/score_exchange.h"

#include <gtest/gtest.h>

#include <functional>

namespace tolvex::competition {
namespace {

using testing::GameHarness;
using testing::HarnessOptions;
using testing::tapNamed;

void clearField(GameHarness& h) {
    for (int i = 0; i < 40; ++i) {
        h.p().keyBackspace();
    }
}

TEST(UserDetailsTest, WhatIsStoredWhenThePlayerLeaves) {
    struct Case {
        const char* what;
        std::optional<std::string> name, country; // stored before
        std::function<void(GameHarness&)> play;
        std::optional<std::string> storedName, storedCountry; // stored after (nullopt: absent)
    };
    const Case cases[] = {
        {"untouched, nothing stored", std::nullopt, std::nullopt, [](GameHarness&) {}, std::nullopt,
         std::nullopt},
        {"untouched keeps what is stored", "Ann", "France", [](GameHarness&) {}, "Ann", "France"},
        {"tapping into both prompts and leaving stores nothing", std::nullopt, std::nullopt,
         [](GameHarness& h) {
             tapNamed(h, "usertextBox");
             tapNamed(h, "countrytextBox");
         },
         std::nullopt, std::nullopt},
        {"the typing replaces the prompt", std::nullopt, std::nullopt,
         [](GameHarness& h) {
             tapNamed(h, "usertextBox");
             h.p().typeText("Alice");
         },
         "Alice", std::nullopt},
        {"a prompt typed out is a name like any other", std::nullopt, std::nullopt,
         [](GameHarness& h) {
             tapNamed(h, "usertextBox");
             h.p().typeText("Enter your name");
         },
         "Enter your name", std::nullopt},
        {"an earlier version's stored prompt is read as it is", "Enter your nameAlice", "Enter your country",
         [](GameHarness& h) {
             tapNamed(h, "usertextBox");
             h.p().typeText("!");
             tapNamed(h, "countrytextBox");
         },
         "Enter your nameAlice!", "Enter your country"},
        {"clearing keeps the stored value", "Ann", "France",
         [](GameHarness& h) {
             tapNamed(h, "usertextBox");
             clearField(h);
             tapNamed(h, "countrytextBox");
             clearField(h);
         },
         "Ann", "France"},
        {"spaces are a name", "Ann", std::nullopt,
         [](GameHarness& h) {
             tapNamed(h, "usertextBox");
             clearField(h);
             h.p().typeText("   ");
         },
         "   ", std::nullopt},
        {"both fields, the keyboard hidden on the backdrop", std::nullopt, "France",
         [](GameHarness& h) {
             tapNamed(h, "usertextBox");
             clearField(h);
             h.p().typeText("Zoë Ann");
             h.p().keyBackspace();
             h.p().keyReturn();
             tapNamed(h, "countrytextBox");
             clearField(h);
             h.p().typeText("Perú");
             h.tap(240, 10);
             ASSERT_EQ(h.p().focused(), nullptr) << "a tap on the backdrop takes the focus away";
         },
         "Zoë An", "Perú"},
        {"a paste of any length is cut to whole characters within the limit", std::nullopt, std::nullopt,
         [](GameHarness& h) {
             tapNamed(h, "usertextBox");
             h.p().typeText(std::string(63, 'a') + "ë" + std::string(1 << 20, 'b'));
             EXPECT_EQ(testing::named(h, "usertextBox")->text(), std::string(63, 'a'));
             h.p().typeText("ë");
             tapNamed(h, "countrytextBox");
             h.p().typeText(std::string(70, 'c'));
         },
         std::string(63, 'a'), std::string(app::kMaxPlayerTextBytes, 'c')},
    };
    for (const auto& c : cases) {
        for (const char* button : {"btnSub", "menu"}) {
            SCOPED_TRACE(std::string(c.what) + ", leaving by " + button);
            GameHarness h;
            if (c.name) {
                h.game().prefs.setString("username", *c.name);
            }
            if (c.country) {
                h.game().prefs.setString("usercountry", *c.country);
            }
            h.p().scenes().gotoScene("initialuserdetails");
            c.play(h);
            ASSERT_EQ(h.scene(), "initialuserdetails") << "nothing is stored before a button is tapped";
            tapNamed(h, button);
            EXPECT_EQ(h.scene(), "menu");
            const auto stored = h.dump()["store"]; // as saved to disk
            const auto expectKey = [&](const char* key, const std::optional<std::string>& want) {
                if (want) {
                    EXPECT_EQ(stored.value(key, nlohmann::json()), *want) << key;
                } else {
                    EXPECT_FALSE(stored.contains(key)) << key << " stays absent";
                }
            };
            expectKey("username", c.storedName);
            expectKey("usercountry", c.storedCountry);
            EXPECT_EQ(h.g().Mainusername, c.storedName.value_or(""));
            EXPECT_EQ(h.g().Mainusercountry, c.storedCountry.value_or(""));
            // What the world board is then sent: the stand-ins where nothing is stored.
            h.p().scenes().gotoScene("stats");
            ASSERT_EQ(h.records().http.size(), 1u);
            const std::string& query = h.records().http[0];
            const std::string name = c.storedName.value_or("").empty() ? "John" : *c.storedName;
            const std::string country = c.storedCountry.value_or("").empty() ? "U.S.A." : *c.storedCountry;
            EXPECT_EQ(query, "http://127.0.0.1:1/Vendrakoli.aspx?application=tolvex&score=0&playername=" +
                                 url_encode(name) + "&deviceid=" + url_encode(h.p().system().deviceId()) +
                                 "&country=" + url_encode(country) + "&os=Android");
        }
    }
}

TEST(UserDetailsTest, APromptGoesWhenEditingBeginsAndComesBackOverAnEmptyField) {
    GameHarness h;
    h.game().prefs.setString("usercountry", "France");
    h.p().scenes().gotoScene("initialuserdetails");
    const auto shows = [&](const char* field) { return testing::named(h, field)->text(); };
    tapNamed(h, "usertextBox");
    EXPECT_EQ(shows("usertextBox"), "") << "the prompt goes as editing begins";
    h.p().typeText("Al");
    EXPECT_EQ(shows("usertextBox"), "Al");
    h.p().keyBackspace();
    h.p().keyBackspace();
    tapNamed(h, "countrytextBox");
    EXPECT_EQ(shows("usertextBox"), "Enter your name") << "left empty with nothing stored";
    EXPECT_EQ(shows("countrytextBox"), "France") << "a stored value is no prompt";
    clearField(h);
    h.tap(240, 10);
    EXPECT_EQ(shows("countrytextBox"), "") << "a stored value cleared shows no prompt: it is still stored";
    tapNamed(h, "usertextBox");
    EXPECT_EQ(shows("usertextBox"), "");
}

TEST(UserDetailsTest, TheFieldsStartFromTheStore) {
    GameHarness h;
    h.game().prefs.setString("username", "Ann");
    h.p().scenes().gotoScene("userDetails");
    EXPECT_EQ(testing::named(h, "usertextBox")->text(), "Ann");
    EXPECT_EQ(testing::named(h, "countrytextBox")->text(), "Enter your country");
    EXPECT_EQ(testing::named(h, "usertextBox")->j["size"], 8);
    // Typed but not committed: the next showing starts again from the store.
    tapNamed(h, "usertextBox");
    h.p().typeText("xyz");
    h.p().scenes().gotoScene("mystats");
    h.p().scenes().gotoScene("userDetails");
    EXPECT_EQ(testing::named(h, "usertextBox")->text(), "Ann");
}

TEST(UserDetailsTest, WhereTheButtonsLead) {
    struct Case {
        const char* scene;
        const char* button;
        const char* to;
        bool fades;
    };
    const Case cases[] = {
        {"userDetails", "btnSub", "worldcompetition", true},
        {"userDetails", "menu", "menu", true},
        {"initialuserdetails", "btnSub", "menu", false},
        {"initialuserdetails", "menu", "menu", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.scene) + " " + c.button);
        GameHarness h;
        h.p().scenes().gotoScene("selectgame");
        h.p().scenes().gotoScene(c.scene);
        const bool keepsOthers = std::string(c.scene) == "userDetails";
        EXPECT_EQ(h.p().scenes().isLoaded("selectgame"), keepsOthers)
            << "only initialuserdetails discards the other screens";
        tapNamed(h, c.button);
        EXPECT_EQ(h.scene(), c.to);
        EXPECT_EQ(h.p().scenes().isChanging(), c.fades);
        EXPECT_TRUE(h.dump()["store"].is_object()) << "leaving saves the store";
        EXPECT_TRUE(std::filesystem::exists(h.dataDir() / "preferences.json"));
    }
}

TEST(UserDetailsTest, LayoutStacksCentredFromTheUpperThird) {
    GameHarness h;
    h.g().withBackgroundMousic = false;
    h.p().scenes().gotoScene("userDetails");
    const char* order[] = {"If you want your score to be saved ",
                           "please provide name and country",
                           "or continue without setting anything",
                           "Player Name :",
                           "usertextBox",
                           "Country :",
                           "countrytextBox",
                           "btnSub"};
    const int sizes[] = {14, 14, 14, 16, 8, 16, 8, 0};
    std::vector<testing::Leaf> stack;
    for (const char* what : order) {
        auto hit = testing::named(h, what);
        if (!hit) {
            const auto texts = h.find(what);
            ASSERT_EQ(texts.size(), 1u) << what;
            hit = testing::Leaf{texts[0]};
        }
        stack.push_back(*hit);
    }
    for (std::size_t i = 0; i < stack.size(); ++i) {
        const auto& e = stack[i];
        EXPECT_NEAR(e.j["x"].get<float>(), 240, 0.5f) << order[i] << " is centred";
        if (sizes[i] > 0) {
            EXPECT_EQ(e.j["size"], sizes[i]) << order[i];
        }
        if (i > 0) {
            EXPECT_LE(stack[i - 1].bottom(), e.top()) << order[i] << " overlaps what is above it";
        }
    }
    EXPECT_LT(stack.front().top(), 320.0f / 3) << "the stack starts in the upper third";
    EXPECT_GT(stack.back().top(), 320.0f * 2 / 3) << "the play button is near the bottom";
    EXPECT_LE(stack.back().bottom(), 320);
    EXPECT_EQ(stack[4].j["w"], 350);
    EXPECT_EQ(stack[4].j["h"], 40);
    EXPECT_EQ(stack[7].j["asset"], app::catalogue::buttons.play);
    EXPECT_EQ(stack[7].j["w"], 40);

    const auto all = testing::leaves(h);
    EXPECT_NEAR(all.front().j["alpha"].get<float>(), 0.6f, 1e-3) << "the dimmed backdrop";
    EXPECT_EQ(all.back().j["asset"], app::catalogue::buttons.soundPlay) << "the music toggle, off, in front";
    const auto menu = testing::named(h, "menu");
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->j["x"], 15);
    EXPECT_EQ(menu->j["w"], 30);
}

} // namespace
} // namespace tolvex::competition
