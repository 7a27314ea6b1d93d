#include <gtest/gtest.h>

#include <string>

#include "competition/score_query.h"
#include "scores/form_query.h"

namespace tolvex::scores {
namespace {

struct DecodeCase {
    std::string encoded;
    std::optional<std::string> decoded;
};

TEST(FormDecoding, UndoesTheGamesEncoding) {
    const DecodeCase cases[] = {
        {"John", "John"},
        {"U%2ES%2EA%2E", "U.S.A."},
        {"Ann+Marie", "Ann Marie"},
        {"a%2Bb", "a+b"},       // a real plus arrives escaped
        {"%0D%0A", "\r\n"},     // the game's line feed
        {"%c3%a9", "\xc3\xa9"}, // lower-case hex is read too
        {"%00", std::string(1, '\0')},
        {"", ""},
        {"%", std::nullopt},
        {"%4", std::nullopt},
        {"abc%", std::nullopt},
        {"%G1", std::nullopt},
        {"%1G", std::nullopt},
        {"%%41", std::nullopt},
        {"%+1", std::nullopt},
    };
    for (const DecodeCase& c : cases) {
        EXPECT_EQ(decodeFormComponent(c.encoded), c.decoded) << c.encoded;
    }
}

TEST(FormDecoding, RoundTripsEveryByteTheGameCanSend) {
    std::string all;
    for (int b = 1; b < 256; ++b) {
        if (b != '\n') {
            all.push_back(static_cast<char>(b));
        }
    }
    EXPECT_EQ(decodeFormComponent(competition::url_encode(all)), all);
}

TEST(Utf8Check, AcceptsOnlyWellFormedText) {
    const std::pair<std::string, bool> cases[] = {
        {"plain ascii", true},
        {"\xc3\xa9t\xc3\xa9", true},        // été
        {"\xe6\x97\xa5\xe6\x9c\xac", true}, // 日本
        {"\xf0\x9f\x8f\x83", true},         // a runner emoji, four bytes
        {"\xf4\x8f\xbf\xbf", true},         // U+10FFFF, the last code point
        {"\xc3", false},                    // cut short
        {"\xe6\x97", false},
        {"\x80", false},             // lone continuation byte
        {"\xc0\xaf", false},         // overlong "/"
        {"\xe0\x80\xaf", false},     // overlong, three bytes
        {"\xf0\x80\x80\xaf", false}, // overlong, four bytes
        {"\xed\xa0\x80", false},     // surrogate U+D800
        {"\xf4\x90\x80\x80", false}, // past U+10FFFF
        {"\xff", false},
        {"ok\xc3(", false}, // continuation replaced by ASCII
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(isValidUtf8(text), valid) << ::testing::PrintToString(text);
    }
}

TEST(ScoreParsing, TakesDecimalDigitsInRange) {
    const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
        {"0", 0},
        {"1", 1},
        {"123456", 123456},
        {"1000000000", 1000000000},
        {"007", 7}, // leading zeros are harmless: still one unambiguous number
        {"0000000000000000000001000000000", 1000000000},
        {"1000000001", std::nullopt},
        {"99999999999999999999999", std::nullopt}, // would overflow a 64-bit integer
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1e3", std::nullopt},
        {"1.0", std::nullopt},
        {"0x10", std::nullopt},
        {"\xd9\xa1", std::nullopt}, // Arabic-Indic digit one
    };
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(parseScore(text), value) << text;
    }
}

const std::string kGood =
    "application=tolvex&score=0&playername=John&deviceid=playerid&country=U%2ES%2EA%2E&os=Android";

TEST(SubmissionQuery, ReadsTheGamesExampleRequest) {
    const QueryResult result = parseSubmissionQuery(kGood);
    ASSERT_TRUE(result.ok()) << result.error;
    const Submission& s = *result.submission;
    EXPECT_EQ(s.application, "tolvex");
    EXPECT_EQ(s.score, 0);
    EXPECT_EQ(s.playerName, "John");
    EXPECT_EQ(s.deviceId, "playerid");
    EXPECT_EQ(s.country, "U.S.A.");
    EXPECT_EQ(s.os, "Android");
}

TEST(SubmissionQuery, KeysMayComeInAnyOrderAndValuesMayBeEmpty) {
    const QueryResult result =
        parseSubmissionQuery("os=&country=&deviceid=d%0D%0A1&playername=&score=%31%32&application=");
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.submission->score, 12); // the score is decoded like the rest
    EXPECT_EQ(result.submission->deviceId, "d\r\n1");
    EXPECT_EQ(result.submission->playerName, "");
}

TEST(SubmissionQuery, RefusesBrokenRequestsWithAReason) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "missing key application"},
        {"application=tolvex&score=0&playername=John&deviceid=playerid&country=USA", "missing key os"},
        {kGood + "&os=iOS", "repeated key os"},
        {kGood + "&score=5", "repeated key score"},
        {kGood + "&level=3", "unknown key"},
        {kGood + "&OS=iOS", "unknown key"}, // keys are case-sensitive
        {kGood + "&", "empty parameter"},
        {"&" + kGood, "empty parameter"},
        {kGood + "&os", "parameter without '='"},
        {"application=tol%vex&score=0&playername=John&deviceid=p&country=USA&os=Android",
         "malformed percent escape"},
        {"application=tolvex&score=0&playername=John&deviceid=p&country=USA&os=Android%E",
         "malformed percent escape"},
        {"application=tolvex&score=0&playername=%C3%28&deviceid=p&country=USA&os=Android",
         "playername is not valid UTF-8"},
        {"application=tolvex&score=0&playername=John&deviceid=&country=USA&os=Android", "deviceid is empty"},
        {"application=tolvex&score=-1&playername=John&deviceid=p&country=USA&os=Android",
         "score must be a whole number from 0 to 1000000000"},
        {"application=tolvex&score=1e3&playername=John&deviceid=p&country=USA&os=Android",
         "score must be a whole number from 0 to 1000000000"},
        {"application=tolvex&score=1000000001&playername=John&deviceid=p&country=USA&os=Android",
         "score must be a whole number from 0 to 1000000000"},
    };
    for (const auto& [query, reason] : cases) {
        const QueryResult result = parseSubmissionQuery(query);
        EXPECT_FALSE(result.ok()) << query;
        EXPECT_EQ(result.error, reason) << query;
    }
}

TEST(SubmissionQuery, TextLimitIs64BytesAfterDecoding) {
    // 32 two-byte letters: 64 bytes decoded, 192 characters on the wire, and kept whole.
    std::string name;
    std::string decoded;
    for (int i = 0; i < 32; ++i) {
        name += "%C3%A9";
        decoded += "\xC3\xA9";
    }
    const auto query = [](const std::string& playerName, const std::string& deviceId,
                          const std::string& country = "USA") {
        return "application=tolvex&score=5&playername=" + playerName + "&deviceid=" + deviceId +
               "&country=" + country + "&os=Android";
    };
    const QueryResult exact = parseSubmissionQuery(query(name, std::string(64, 'd')));
    ASSERT_TRUE(exact.ok());
    EXPECT_EQ(exact.submission->playerName, decoded);

    // A longer name or country still counts, cut before the first character that does not fit.
    const QueryResult longer = parseSubmissionQuery(query("a" + name, "d", "b" + name));
    ASSERT_TRUE(longer.ok());
    const std::string cut = decoded.substr(0, 62);
    EXPECT_EQ(longer.submission->playerName, "a" + cut);
    EXPECT_EQ(longer.submission->country, "b" + cut);
    EXPECT_EQ(longer.submission->score, 5);

    // A device id is an identity: cutting it could merge two phones.
    EXPECT_EQ(parseSubmissionQuery(query("John", std::string(65, 'd'))).error,
              "deviceid is longer than 64 bytes");
    // An invalid sequence past the limit is still refused rather than cut away.
    EXPECT_EQ(parseSubmissionQuery(query(std::string(64, 'a') + "%FF", "d")).error,
              "playername is not valid UTF-8");
}

} // namespace
} // namespace tolvex::scores
