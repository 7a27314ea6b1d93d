#include "competition/competition_support.h"
#include "competition/score_exchange.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace tolvex::competition {
namespace {

using testing::GameHarness;
using testing::HarnessOptions;

TEST(UrlEncodeTest, EncodesTextsAsTheServiceExpects) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"U.S.A.", "U%2ES%2EA%2E"},
        {"tolvex", "tolvex"},
        {"Android", "Android"},
        {"John", "John"},
        {"playerid", "playerid"},
        {"1234567890", "1234567890"},
        {"Mary Ann", "Mary+Ann"},
        {"  ", "++"},
        {"&=+%", "%26%3D%2B%25"},
        {"a&b=c", "a%26b%3Dc"},
        {"line\nbreak", "line%0D%0Abreak"},
        {"\n\n", "%0D%0A%0D%0A"},
        // A carriage return already there stays, and the line feed still gets its own.
        {"a\r\nb", "a%0D%0D%0Ab"},
        {"Zoë", "Zo%C3%AB"},
        {"日本", "%E6%97%A5%E6%9C%AC"},
        {"😀", "%F0%9F%98%80"},
        {std::string("a\0b", 3), "a%00b"},
        {"\xFF\x80", "%FF%80"},
    };
    for (const auto& [text, encoded] : cases) {
        EXPECT_EQ(url_encode(text), encoded) << "encoding \"" << text << "\"";
    }
}

TEST(UrlEncodeTest, EveryAsciiByteFollowsTheRule) {
    for (int b = 0; b < 128; ++b) {
        const char c = static_cast<char>(b);
        const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        std::string expected;
        if (alnum) {
            expected = std::string(1, c);
        } else if (c == ' ') {
            expected = "+";
        } else if (c == '\n') {
            expected = "%0D%0A";
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", b);
            expected = hex;
        }
        EXPECT_EQ(url_encode(std::string(1, c)), expected) << "byte " << b;
    }
}

// What a leaderboard screen sends, as the service receives it: the six keys in their fixed order,
// the stand-ins for empty values, each value encoded.
TEST(ScoreQueryTest, TheSixValuesInOrderWithTheirStandIns) {
    struct Case {
        const char* what;
        const char* scene;
        std::optional<std::string> name, country;
        std::string expected; // with DEVICE for the device's identifier
    };
    const Case cases[] = {
        {"nothing stored", "stats", std::nullopt, std::nullopt,
         "application=tolvex&score=0&playername=John&deviceid=DEVICE&country=U%2ES%2EA%2E&os=Android"},
        {"a name but no country", "stats", "Ann", std::nullopt,
         "application=tolvex&score=57&playername=Ann&deviceid=DEVICE&country=U%2ES%2EA%2E&os=Android"},
        {"a country but no name", "stats", std::nullopt, "France",
         "application=tolvex&score=0&playername=John&deviceid=DEVICE&country=France&os=Android"},
        {"empty texts stored", "stats", "", "",
         "application=tolvex&score=0&playername=John&deviceid=DEVICE&country=U%2ES%2EA%2E&os=Android"},
        {"spaces and signs", "stats", "A&B =C%", "Côte d'Ivoire",
         "application=tolvex&score=57&playername=A%26B+%3DC%25&deviceid=DEVICE&country=C%C3%B4te+d%27Ivoire"
         "&os=Android"},
        {"mystats ignores what is stored", "mystats", "Ann", "France",
         "application=tolvex&score=1&playername=John&deviceid=DEVICE&country=U%2ES%2EA%2E&os=Android"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GameHarness h;
        if (c.name) {
            h.game().prefs.setString("username", *c.name);
        }
        if (c.country) {
            h.game().prefs.setString("usercountry", *c.country);
        }
        h.g().tempworldcompetitiontotalcoins = 57;
        const std::string device = h.p().system().deviceId();
        ASSERT_FALSE(device.empty());
        h.p().scenes().gotoScene(c.scene);
        ASSERT_EQ(h.records().http.size(), 1u) << "one exchange per showing";
        std::string expected = c.expected;
        expected.replace(expected.find("DEVICE"), 6, url_encode(device));
        EXPECT_EQ(h.records().http[0], "http://127.0.0.1:1/Vendrakoli.aspx?" + expected);
    }
}

TEST(ScoreQueryTest, ADeviceWhoseIdentifierCannotBeReadSendsATemporaryOne) {
    testing::TempDir dir;
    // A folder where the identifier file belongs: it cannot be read, and it is not replaced.
    std::filesystem::create_directory(dir.path() / "device-id");
    HarnessOptions options;
    options.dataDir = dir.path();
    GameHarness h(options);
    const std::string id = h.p().system().deviceId();
    ASSERT_EQ(id.size(), 32u);
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "device-id"));
    h.p().scenes().gotoScene("mystats");
    ASSERT_EQ(h.records().http.size(), 1u);
    EXPECT_EQ(h.records().http[0],
              "http://127.0.0.1:1/Vendrakoli.aspx?application=tolvex&score=1&playername=John"
              "&deviceid=" +
                  id + "&country=U%2ES%2EA%2E&os=Android");
    // With no identifier at all (no source of randomness), the stand-in is sent.
    EXPECT_EQ(scoreQuery({1, "", ""}, ""),
              "application=tolvex&score=0&playername=John&deviceid=playerid&country=U%2ES%2EA%2E&os=Android");
}

} // namespace
} // namespace tolvex::competition
