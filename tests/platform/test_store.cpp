#include "platform/json.h"
#include "platform/log.h"
#include "platform/store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

namespace tolvex::platform {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

int linesMentioning(const Log& log, const std::string& word) {
    return static_cast<int>(std::count_if(log.lines().begin(), log.lines().end(), [&](const std::string& l) {
        return l.find(word) != std::string::npos;
    }));
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::path(::testing::TempDir()) / "tolvex-store-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path file() const { return dir_ / "prefs.json"; }
    KeyValueStore fresh() {
        KeyValueStore s(dir_, "prefs", log_);
        s.load();
        return s;
    }

    fs::path dir_;
    Log log_;
};

TEST_F(StoreTest, ValuesSurviveASaveAndAFreshLoad) {
    const auto kMin = std::numeric_limits<std::int64_t>::min();
    const auto kMax = std::numeric_limits<std::int64_t>::max();
    const nlohmann::json stages = {false, true, true};
    {
        KeyValueStore s = fresh();
        EXPECT_TRUE(s.content().empty());
        s.setInt("totalcoins", 1234);
        s.setInt("lowest", kMin);
        s.setInt("highest", kMax);
        s.setString("username", "Zoë");
        s.setList("stagesLocked", stages);
        ASSERT_TRUE(s.save());
        EXPECT_EQ(s.saved(), s.content());
    }
    KeyValueStore s = fresh();
    EXPECT_EQ(s.getInt("totalcoins"), 1234);
    EXPECT_EQ(s.getInt("lowest"), kMin);
    EXPECT_EQ(s.getInt("highest"), kMax);
    EXPECT_EQ(s.getString("username"), "Zoë");
    EXPECT_EQ(s.content().at("stagesLocked"), stages);
    EXPECT_FALSE(s.has("shieldValue"));
    EXPECT_EQ(s.getInt("shieldValue"), std::nullopt);
    EXPECT_TRUE(log_.lines().empty());
}

TEST_F(StoreTest, FileIsSortedIndentedJson) {
    KeyValueStore s = fresh();
    s.setString("username", "ann");
    s.setInt("giftValue", 3);
    s.setList("stagesLocked", {1, 0});
    ASSERT_TRUE(s.save());
    EXPECT_EQ(readFile(file()), "{\n"
                                "  \"giftValue\": 3,\n"
                                "  \"stagesLocked\": [\n"
                                "    1,\n"
                                "    0\n"
                                "  ],\n"
                                "  \"username\": \"ann\"\n"
                                "}\n");
    EXPECT_FALSE(fs::exists(dir_ / "prefs.json.tmp"));
}

TEST_F(StoreTest, ValuesOfTheWrongTypeReadAsAbsentAndAreLoggedOncePerLoad) {
    writeFile(file(), R"({
        "textcoins": "12", "fraction": 1.5, "wholefloat": 3.0, "flag": true,
        "beyond": 9223372036854775808, "farbeyond": 100000000000000000000000,
        "below": -9223372036854775809, "list": [1], "edge": 9223372036854775807,
        "name": 42, "nothing": null
    })");
    KeyValueStore s = fresh();
    for (const char* key :
         {"textcoins", "fraction", "wholefloat", "flag", "beyond", "farbeyond", "below", "list", "nothing"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(s.has(key));
        EXPECT_EQ(s.getInt(key), std::nullopt);
        EXPECT_EQ(s.getInt(key), std::nullopt);
        EXPECT_EQ(linesMentioning(log_, std::string("\"") + key + "\""), 1);
    }
    EXPECT_EQ(linesMentioning(log_, "too large"), 3);
    EXPECT_EQ(s.getInt("edge"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(s.getString("name"), std::nullopt);
    EXPECT_EQ(linesMentioning(log_, "\"name\""), 1);
    EXPECT_EQ(s.getString("textcoins"), "12");

    // A new load may log again: the file may have been fixed in between.
    s.load();
    EXPECT_EQ(s.getInt("flag"), std::nullopt);
    EXPECT_EQ(linesMentioning(log_, "\"flag\""), 2);
}

struct BadFile {
    const char* name;
    std::string bytes;
};

// Named by its case, so test listings stay the same from one build to the next.
void PrintTo(const BadFile& file, std::ostream* out) {
    *out << file.name;
}

class StoreBadFileTest : public StoreTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(StoreBadFileTest, ReadsEmptyAndIsMovedAsideUntouched) {
    const std::string bytes = GetParam().bytes;
    writeFile(file(), bytes);
    KeyValueStore s = fresh();
    EXPECT_TRUE(s.content().empty());
    EXPECT_TRUE(s.saved().empty());
    EXPECT_FALSE(fs::exists(file()));
    const fs::path aside = dir_ / "prefs.json.bad-1";
    EXPECT_EQ(readFile(aside), bytes);
    EXPECT_EQ(linesMentioning(log_, file().string()), 1);

    s.setInt("totalcoins", 5);
    ASSERT_TRUE(s.save());
    EXPECT_EQ(readFile(aside), bytes);
    EXPECT_EQ(fresh().getInt("totalcoins"), 5);

    // A second damaged file goes to the next free name; the first stays as it was.
    writeFile(file(), bytes);
    EXPECT_TRUE(fresh().content().empty());
    EXPECT_EQ(readFile(dir_ / "prefs.json.bad-2"), bytes);
    EXPECT_EQ(readFile(aside), bytes);
}

INSTANTIATE_TEST_SUITE_P(Files, StoreBadFileTest,
                         ::testing::Values(BadFile{"Garbage", std::string("\x89PNG\r\n\0\x01zz", 10)},
                                           BadFile{"Truncated", R"({"totalcoins": 12, "usern)"},
                                           BadFile{"TopLevelArray", "[1, 2, 3]\n"},
                                           BadFile{"TopLevelText", "\"prefs\""}, BadFile{"Empty", ""},
                                           BadFile{"TrailingGarbage", "{} {}"}),
                         [](const ::testing::TestParamInfo<BadFile>& p) { return p.param.name; });

TEST_F(StoreTest, SaveStoppedBeforeTheRenameLeavesTheOldFile) {
    {
        KeyValueStore s = fresh();
        s.setInt("totalcoins", 1);
        ASSERT_TRUE(s.save());
    }
    KeyValueStore s = fresh();
    s.setInt("totalcoins", 2);
    nlohmann::json written;
    s.setBeforeRenameHook([&] {
        // By now the new content is complete on disk, only under the temporary name.
        written = parseJson(readFile(dir_ / "prefs.json.tmp")).value_or(nullptr);
        return false;
    });
    EXPECT_FALSE(s.save());
    EXPECT_EQ(written, s.content());
    EXPECT_EQ(s.saved().at("totalcoins"), 1);
    EXPECT_EQ(fresh().getInt("totalcoins"), 1);
    EXPECT_FALSE(log_.lines().empty());

    s.setBeforeRenameHook(nullptr);
    ASSERT_TRUE(s.save());
    EXPECT_EQ(fresh().getInt("totalcoins"), 2);
}

TEST_F(StoreTest, SaveCreatesTheFolder) {
    KeyValueStore s(dir_ / "deeper" / "data", "prefs", log_);
    s.load();
    s.setInt("totalcoins", 7);
    ASSERT_TRUE(s.save());
    EXPECT_TRUE(fs::is_regular_file(dir_ / "deeper" / "data" / "prefs.json"));
}

TEST_F(StoreTest, SaveThatCannotWriteReturnsFalseAndLogs) {
    writeFile(dir_ / "occupied", "a file where the folder should be");
    KeyValueStore s(dir_ / "occupied", "prefs", log_);
    s.load();
    s.setInt("totalcoins", 7);
    EXPECT_FALSE(s.save());
    EXPECT_EQ(linesMentioning(log_, "prefs.json"), 1);
    EXPECT_TRUE(s.saved().empty());
}

TEST(ParseJson, AcceptsOnlyCompleteDocuments) {
    EXPECT_EQ(parseJson(R"({"a": [1, "b"]})"), nlohmann::json({{"a", {1, "b"}}}));
    EXPECT_EQ(parseJson(" 7 "), nlohmann::json(7));
    for (const char* bad : {"", "   ", "{", "{\"a\": }", "[1,]", "{} x", "nul", "\"\xff\"", "{'a': 1}"}) {
        EXPECT_EQ(parseJson(bad), std::nullopt) << bad;
    }
}

} // namespace
} // namespace tolvex::platform
