#include "platform/engine/json.h"
#include "platform/engine/log.h"
#include "platform/engine/store.h"
#include "support/memory_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string_view>
#include <vector>

namespace tolvex::platform {
namespace {

using tolvex::testing::MemoryFiles;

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
                                "  \"username\": \"ann\",\n"
                                "  \"~crc32\": \"04725c25\"\n"
                                "}\n");
    EXPECT_FALSE(fs::exists(temporaryFor(file())));
    // The last good copy beside it is the same file.
    EXPECT_EQ(readFile(dir_ / "prefs.json.bak"), readFile(file()));
}

TEST_F(StoreTest, ValuesOfTheWrongTypeReadAsAbsentAndAreLoggedOncePerLoad) {
    writeFile(file(), R"({
        "textcoins": "12", "fraction": 1.5, "tiny": 1e-300, "flag": true,
        "beyond": 9223372036854775808, "farbeyond": 100000000000000000000000,
        "below": -9223372036854775809, "list": [1], "edge": 9223372036854775807,
        "name": 42, "nothing": null
    })");
    KeyValueStore s = fresh();
    for (const char* key :
         {"textcoins", "fraction", "tiny", "flag", "beyond", "farbeyond", "below", "list", "nothing"}) {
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

    // A whole number however JSON writes it.
    writeFile(file(),
              R"({"a": 250.0, "b": 2.5e2, "c": 25E1, "d": -0.0, "e": -1.2e1, "f": 9007199254740992.0})");
    s.load();
    for (const auto& [key, value] : std::vector<std::pair<const char*, std::int64_t>>{
             {"a", 250}, {"b", 250}, {"c", 250}, {"d", 0}, {"e", -12}, {"f", std::int64_t{1} << 53}}) {
        EXPECT_EQ(s.getInt(key), value) << key;
    }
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

    // A second damaged file goes to the next name, and now the last good copy takes its place.
    writeFile(file(), bytes);
    EXPECT_EQ(fresh().getInt("totalcoins"), 5);
    EXPECT_EQ(readFile(dir_ / "prefs.json.bad-2"), bytes);
    EXPECT_EQ(KeyValueStore::decode(readFile(file())).content, nlohmann::json({{"totalcoins", 5}}));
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
        written = KeyValueStore::decode(readFile(temporaryFor(file()))).content.value_or(nullptr);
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

// A folder left where an earlier version's temporary file went no longer stops every save.
TEST_F(StoreTest, AFolderUnderTheOldTemporaryNameDoesNotStopSaves) {
    fs::create_directory(dir_ / "prefs.json.tmp");
    KeyValueStore s = fresh();
    EXPECT_EQ(linesMentioning(log_, "could not remove"), 1);
    s.setInt("totalcoins", 7);
    EXPECT_TRUE(s.save());
    EXPECT_EQ(fresh().getInt("totalcoins"), 7);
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

// Anything but a regular file in place of the store is refused at once, never waited on: the last
// good copy's values are shown and nothing is replaced.
TEST_F(StoreTest, NonRegularFilesAreRefusedWithoutWaiting) {
    {
        KeyValueStore s = fresh();
        s.setInt("totalcoins", 12345);
        ASSERT_TRUE(s.save());
    }
    const std::string copy = readFile(dir_ / "prefs.json.bak");
    const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> kinds = {
        {"a pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
        {"a device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
        {"a loop of links", [](const fs::path& p) { fs::create_symlink(p.filename(), p); }},
    };
    for (const auto& [kind, make] : kinds) {
        SCOPED_TRACE(kind);
        fs::remove(file());
        make(file());
        KeyValueStore s = fresh();
        EXPECT_EQ(s.getInt("totalcoins"), 12345);
        EXPECT_FALSE(s.readable());
        s.setInt("totalcoins", 1);
        EXPECT_FALSE(s.save());
        EXPECT_EQ(readFile(dir_ / "prefs.json.bak"), copy);
        EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(file())));
        fs::remove_all(file());
    }
}

// A real second process on the same folder is refused while this one keeps it, and saves after.
TEST_F(StoreTest, ASecondProcessSavesOnlyOnceTheFirstHasGone) {
    const std::string saver = std::string(TOLVEX_STORE_SAVER) + " '" + dir_.string() + "' 1";
    const auto coins = [this] {
        KeyValueStore s(dir_, "preferences", log_); // the store the saver keeps
        s.load();
        return s.getInt("totalcoins");
    };
    {
        KeyValueStore s(dir_, "preferences", log_);
        s.load();
        s.setInt("totalcoins", 500);
        ASSERT_TRUE(s.save());
        const int refused = std::system((saver + " >/dev/null").c_str());
        EXPECT_TRUE(WIFEXITED(refused) && WEXITSTATUS(refused) == 1) << refused;
        EXPECT_EQ(coins(), 500);
        s.setInt("totalcoins", 600);
        EXPECT_TRUE(s.save());
    }
    EXPECT_EQ(std::system((saver + " >/dev/null").c_str()), 0);
    EXPECT_EQ(coins(), 601); // the saver adds one to what it found
}

// What the game's savePrefs writes, with values that show whether any of them came back wrong.
nlohmann::json playerStore() {
    return {{"stagesLocked", nlohmann::json::array()},
            {"totalcoins", 12345},
            {"magnetvalue", 4},
            {"giftValue", 3},
            {"shieldValue", 5},
            {"username", "Zoë"},
            {"usercountry", "Ísland"}};
}

class StoreFaultTest : public ::testing::Test {
protected:
    KeyValueStore open() {
        KeyValueStore s("/data", "preferences", log_, &files_);
        s.load();
        return s;
    }
    // A store as the game leaves it after a save: the file and its copy.
    void saveOnce(const nlohmann::json& content) {
        KeyValueStore s = open();
        for (const auto& [key, value] : content.items()) {
            s.setList(key, value);
        }
        ASSERT_TRUE(s.save());
    }
    int damagedFiles() const {
        return static_cast<int>(std::count_if(files_.files.begin(), files_.files.end(), [](const auto& f) {
            return f.first.find(".bad-") != std::string::npos;
        }));
    }

    MemoryFiles files_;
    Log log_;
};

struct ReadFault {
    const char* name;
    const char* damagedStore; // written over the store first, or nothing
    bool storeMissing;
    std::vector<std::string> failing; // the files whose reads fail
    const char* error;
};

void PrintTo(const ReadFault& fault, std::ostream* out) {
    *out << fault.name;
}

class StoreReadFaultTest : public StoreFaultTest, public ::testing::WithParamInterface<ReadFault> {};

// A moment when the store cannot be read is not a damaged store: nothing on disk is replaced, the
// values in memory stay, and once it reads again the changes made meanwhile are saved.
TEST_P(StoreReadFaultTest, KeepsTheValuesAndReplacesNothing) {
    const ReadFault& fault = GetParam();
    saveOnce(playerStore());
    KeyValueStore running = open(); // loaded before the fault: the game is in a session
    KeyValueStore starting("/data", "preferences", log_, &files_);
    if (fault.damagedStore != nullptr) {
        files_.files["preferences.json"] = fault.damagedStore;
    }
    if (fault.storeMissing) {
        files_.files.erase("preferences.json");
    }
    for (const std::string& name : fault.failing) {
        files_.failingReads[name] = fault.error;
    }
    running.load();
    EXPECT_EQ(running.content(), playerStore());
    starting.load();
    // At start-up: the last good copy's values, or the defaults when it cannot be read either.
    const bool copyReads = fault.failing.front() != "preferences.json.bak";
    EXPECT_EQ(starting.content(), copyReads ? playerStore() : nlohmann::json::object());
    EXPECT_FALSE(starting.readable());
    EXPECT_EQ(linesMentioning(log_, fault.error), 2);

    const auto onDisk = files_.files;
    running.setInt("totalcoins", 12400);
    starting.setInt("totalcoins", 1);
    EXPECT_FALSE(running.save());
    EXPECT_FALSE(starting.save());
    EXPECT_EQ(files_.files, onDisk);

    files_.failingReads.clear();
    running.load();
    EXPECT_EQ(running.getInt("totalcoins"), 12400);
    EXPECT_EQ(open().getInt("totalcoins"), 12400);
    starting.load();
    EXPECT_EQ(starting.getInt("totalcoins"), 12400);
    EXPECT_EQ(starting.getString("username"), "Zoë");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StoreReadFaultTest,
    ::testing::Values(
        ReadFault{"PermissionDenied", nullptr, false, {"preferences.json"}, "Permission denied"},
        ReadFault{"TooManyOpenFiles", nullptr, false, {"preferences.json"}, "Too many open files"},
        ReadFault{"IoError", nullptr, false, {"preferences.json"}, "Input/output error"},
        ReadFault{"DamagedAndCopyUnreadable",
                  "{\"totalcoins\": 1",
                  false,
                  {"preferences.json.bak"},
                  "Input/output error"},
        ReadFault{"MissingAndCopyUnreadable", nullptr, true, {"preferences.json.bak"}, "Permission denied"}),
    [](const ::testing::TestParamInfo<ReadFault>& p) { return p.param.name; });

// Every way of cutting the file short and every change of one byte either is noticed (the file is
// kept aside and the last good copy used) or leaves the values as they were.
TEST_F(StoreFaultTest, EveryTruncationAndChangedByteIsNoticedOrHarmless) {
    saveOnce(playerStore());
    const std::string good = files_.files.at("preferences.json");
    const auto original = files_.files;
    const nlohmann::json expected = playerStore();
    std::vector<std::string> damaged;
    for (std::size_t n = 0; n < good.size(); ++n) {
        damaged.push_back(good.substr(0, n));
        for (const unsigned char change : {0x01, 0x20, 0x80}) {
            std::string bytes = good;
            bytes[n] = static_cast<char>(static_cast<unsigned char>(bytes[n]) ^ change);
            damaged.push_back(bytes);
        }
    }
    int noticed = 0;
    for (const std::string& bytes : damaged) {
        for (const bool withCopy : {true, false}) {
            files_.files = original;
            files_.files["preferences.json"] = bytes;
            if (!withCopy) {
                files_.files.erase("preferences.json.bak");
            }
            const KeyValueStore s = open();
            const bool keptAside = damagedFiles() == 1 && files_.files.at("preferences.json.bad-1") == bytes;
            if (s.content() == expected) {
                noticed += keptAside ? 1 : 0;
                continue;
            }
            ASSERT_FALSE(withCopy) << "with the copy at hand the values must come back: " << bytes;
            ASSERT_TRUE(keptAside && s.content().empty()) << bytes;
        }
    }
    EXPECT_GT(noticed, 0);
}

TEST_F(StoreFaultTest, DeepOrLargeFilesAreDamagedAndTheGameStillStartsAndSaves) {
    saveOnce(playerStore());
    const std::string good = files_.files.at("preferences.json");
    std::string deep =
        R"({"totalcoins": 1, "junk": )" + std::string(200000, '[') + std::string(200000, ']') + "}";
    std::string large =
        R"({"totalcoins": 1, "junk": ")" + std::string(KeyValueStore::kMaxFileBytes, 'x') + "\"}";
    for (const std::string& bytes : {deep, large}) {
        files_.files = {{"preferences.json", bytes}, {"preferences.json.bak", good}};
        KeyValueStore s = open();
        EXPECT_EQ(s.content(), playerStore());
        EXPECT_EQ(files_.files.at("preferences.json.bad-1"), bytes);
        s.setInt("totalcoins", 2);
        EXPECT_TRUE(s.save());
        EXPECT_EQ(open().getInt("totalcoins"), 2);
    }
}

TEST_F(StoreFaultTest, OnlyTheLatestDamagedFilesAreKeptAndLeftoverTemporariesGo) {
    for (int i = 1; i <= 8; ++i) {
        files_.files["preferences.json"] = "damaged " + std::to_string(i);
        open();
    }
    for (int i = 1; i <= 8; ++i) {
        EXPECT_EQ(files_.exists("preferences.json.bad-" + std::to_string(i)),
                  i > 8 - KeyValueStore::kKeptDamaged)
            << i;
    }
    EXPECT_EQ(files_.files.at("preferences.json.bad-8"), "damaged 8");

    saveOnce(playerStore());
    files_.files["preferences.json.tmp"] = "half a save";
    files_.files["preferences.json.bak.tmp"] = "half a copy";
    files_.files["preferences.json.4242.tmp"] = "half a save of another process";
    EXPECT_EQ(open().content(), playerStore());
    EXPECT_FALSE(files_.exists("preferences.json.4242.tmp"));
    EXPECT_FALSE(files_.exists("preferences.json.tmp"));
    EXPECT_FALSE(files_.exists("preferences.json.bak.tmp"));
}

// The folder is looked through for what a save cut short left once a take, and not when it was
// made after this game first looked: on a first visit the first run's record makes it, and the
// run's end loads and saves the store.
TEST_F(StoreFaultTest, TheFolderIsListedForLeftoversOnlyWhenTakenAsItWas) {
    files_.missingFolder = "/data";
    KeyValueStore s = open();
    files_.missingFolder.reset();
    s.load();
    s.setInt("totalcoins", 1);
    ASSERT_TRUE(s.save());
    s.load();
    EXPECT_EQ(files_.listings, 0);

    files_.files["preferences.json.tmp"] = "half a save";
    KeyValueStore later = open();
    later.load();
    EXPECT_EQ(files_.listings, 1);
    EXPECT_FALSE(files_.exists("preferences.json.tmp"));
}

TEST_F(StoreFaultTest, AnInterruptedRecoveryIsFinishedFromTheCopy) {
    saveOnce(playerStore());
    files_.files.erase("preferences.json");
    EXPECT_EQ(open().content(), playerStore());
    EXPECT_EQ(KeyValueStore::decode(files_.files.at("preferences.json")).content, playerStore());

    // A file as earlier versions wrote it, without its check, loads as it is.
    files_.files = {{"preferences.json", R"({"totalcoins": 77, "username": "old"})"}};
    EXPECT_EQ(open().getInt("totalcoins"), 77);
}

// What a store holds that could never be read back is not written: the file and its copy keep the
// last save, and the values stay in memory.
TEST_F(StoreFaultTest, ContentThatWouldNotReadBackIsNeverWritten) {
    saveOnce(playerStore());
    const auto onDisk = files_.files;
    nlohmann::json deep = nlohmann::json::array();
    for (int i = 0; i < 70; ++i) {
        deep = nlohmann::json::array({deep});
    }
    for (const auto& [key, value] : std::vector<std::pair<std::string, nlohmann::json>>{
             {"username", std::string(KeyValueStore::kMaxFileBytes, 'x')}, {"stagesLocked", deep}}) {
        SCOPED_TRACE(key);
        KeyValueStore s = open();
        s.setInt("totalcoins", 20000);
        s.setList(key, value);
        EXPECT_FALSE(s.save());
        EXPECT_EQ(files_.files, onDisk);
        EXPECT_EQ(s.getInt("totalcoins"), 20000);
        EXPECT_EQ(open().content(), playerStore());
    }
    // What fits only without the indentation is written on one line.
    KeyValueStore s = open();
    s.setList("stagesLocked", std::vector<int>(300000, 1));
    EXPECT_TRUE(s.save());
    EXPECT_EQ(open().content().at("stagesLocked").size(), 300000u);
}

struct CheckDamage {
    const char* name;
    std::string from, to; // replaced in the saved file
};

void PrintTo(const CheckDamage& damage, std::ostream* out) {
    *out << damage.name;
}

class StoreCheckDamageTest : public StoreFaultTest, public ::testing::WithParamInterface<CheckDamage> {};

// A file that lost its check by damage is not taken for one of the older files written without one:
// the copy's values come back, and without a copy the file is set aside all the same.
TEST_P(StoreCheckDamageTest, IsNoticedWithOrWithoutTheCopy) {
    saveOnce(playerStore());
    std::string bytes = files_.files.at("preferences.json");
    const std::size_t at = bytes.find(GetParam().from);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, GetParam().from.size(), GetParam().to);
    bytes.replace(bytes.find("12345"), 5, "10345");
    const std::string copy = files_.files.at("preferences.json.bak");
    for (const bool withCopy : {true, false}) {
        SCOPED_TRACE(withCopy ? "with the copy" : "without the copy");
        files_.files = {{"preferences.json", bytes}};
        if (withCopy) {
            files_.files["preferences.json.bak"] = copy;
        }
        const KeyValueStore s = open();
        EXPECT_EQ(files_.files.at("preferences.json.bad-1"), bytes);
        EXPECT_EQ(s.content(), withCopy ? playerStore() : nlohmann::json::object());
    }
}

INSTANTIATE_TEST_SUITE_P(Damage, StoreCheckDamageTest,
                         ::testing::Values(CheckDamage{"OneByteOfTheName", "~crc32", "~crc33"},
                                           CheckDamage{"TwoBytesOfTheName", "~crc32", "~xrc31"},
                                           CheckDamage{"TheMark", "~crc32", "^crc32"},
                                           CheckDamage{"AByteLess", "~crc32", "~crc3"}),
                         [](const ::testing::TestParamInfo<CheckDamage>& p) { return p.param.name; });

TEST_F(StoreFaultTest, AFileWithoutItsCheckGivesWayToACheckedCopy) {
    saveOnce(playerStore());
    // The whole line of the check gone: nothing in the file tells, its copy does.
    std::string bytes = files_.files.at("preferences.json");
    bytes.erase(bytes.find(",\n  \"~crc32\""), bytes.find('}') - bytes.find(",\n  \"~crc32\"") - 1);
    bytes.replace(bytes.find("12345"), 5, "10345");
    ASSERT_TRUE(parseJson(bytes));
    files_.files["preferences.json"] = bytes;
    EXPECT_EQ(open().content(), playerStore());
    EXPECT_EQ(files_.files.at("preferences.json.bad-1"), bytes);

    // Older versions wrote neither the check nor a checked copy: such files load as they are.
    files_.files = {{"preferences.json", R"({"totalcoins": 77})"},
                    {"preferences.json.bak", R"({"totalcoins": 70})"}};
    EXPECT_EQ(open().getInt("totalcoins"), 77);
}

// Another process keeping the folder: this one shows the saved values, keeps its own changes in
// memory, writes nothing, and saves once the other has gone.
TEST_F(StoreFaultTest, AnotherCopyOfTheGameKeepsTheFolder) {
    saveOnce(playerStore());
    const auto onDisk = files_.files;
    files_.lockTaken = true;
    KeyValueStore second = open();
    EXPECT_TRUE(second.keptByAnotherCopy());
    EXPECT_EQ(second.content(), playerStore());
    second.setInt("totalcoins", 12400);
    EXPECT_FALSE(second.save());
    second.load();
    EXPECT_EQ(second.getInt("totalcoins"), 12400);
    EXPECT_EQ(files_.files, onDisk);
    EXPECT_EQ(linesMentioning(log_, "another copy"), 2); // the first time it is seen, and the save

    files_.lockTaken = false;
    second.load();
    EXPECT_FALSE(second.keptByAnotherCopy());
    EXPECT_EQ(open().getInt("totalcoins"), 12400);
}

// A game that plays by itself or watches a recorded run holds its saves: its values live in memory
// across loads, quietly, and the disk never changes.
TEST_F(StoreFaultTest, HeldSavesStayInMemoryQuietly) {
    saveOnce(playerStore());
    const auto onDisk = files_.files;
    KeyValueStore s = open();
    s.holdSaves(true);
    s.setInt("totalcoins", 99);
    EXPECT_TRUE(s.save());
    s.load();
    EXPECT_EQ(s.getInt("totalcoins"), 99);
    EXPECT_EQ(files_.files, onDisk);
    EXPECT_TRUE(log_.lines().empty());
    s.holdSaves(false);
    EXPECT_EQ(s.content(), playerStore());
}

TEST(ParseJson, RefusesDeepAndLargeDocumentsWithoutRecursing) {
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(parseJson(nested(64)));
    EXPECT_FALSE(parseJson(nested(65)));
    EXPECT_FALSE(parseJson(nested(1000000)));
    EXPECT_FALSE(parseJson(std::string(1000000, '{')));
    // Brackets inside texts are not nesting, escaped quotes do not end a text.
    const std::string inText = "[\"" + std::string(100, '[') + "\\\"" + std::string(100, '{') + "\"]";
    EXPECT_TRUE(parseJson(inText));
    EXPECT_FALSE(nestsDeeperThan(inText, 1));
    EXPECT_TRUE(nestsDeeperThan(nested(3), 2));
    EXPECT_TRUE(parseJson("[1, 2]", {.maxBytes = 6}));
    EXPECT_FALSE(parseJson("[1, 2]", {.maxBytes = 5}));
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
