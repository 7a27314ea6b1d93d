#include "platform/os/data_folder.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tolvex::platform::os {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
    std::stringstream s;
    s << std::ifstream(p, std::ios::binary).rdbuf();
    return s.str();
}

TEST(DataFolderTest, FollowsTheDesktopsRules) {
    struct Case {
        DataHome home;
        std::optional<fs::path> folder;
    };
    const Case cases[] = {
        {{"", "/home/ann"}, "/home/ann/.local/share/tolvex"},
        {{"/srv/data", "/home/ann"}, "/srv/data/tolvex"},
        {{"relative/data", "/home/ann"}, "/home/ann/.local/share/tolvex"}, // a relative one is ignored
        {{"", ""}, std::nullopt},
        {{"", "not/absolute"}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(defaultDataFolder(c.home), c.folder) << c.home.xdgDataHome << " | " << c.home.home;
    }
}

TEST(DataFolderTest, NoFolderOrOneThatCannotBeMadeIsRefusedWithTheReason) {
    testing::TempDir tmp;
    std::ofstream(tmp.path() / "a-file") << "x";
    struct Case {
        fs::path chosen;
        DataHome home;
        const char* says;
    };
    const Case cases[] = {
        {"", {"", ""}, "there is no home folder"},
        {tmp.path() / "a-file" / "data", {}, "cannot make the data folder"},
        {tmp.path() / "a-file", {}, "cannot make the data folder"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        EXPECT_EQ(prepareDataFolder(c.chosen, c.home, out), std::nullopt);
        EXPECT_NE(out.str().find(c.says), std::string::npos) << out.str();
        EXPECT_NE(out.str().find("--data-dir"), std::string::npos) << out.str();
    }
}

// Earlier versions kept everything in `tolvex/tolvex/`; the first start moves it all up, and never
// over something already in the new place.
TEST(DataFolderTest, TheEarlierPlaceIsMovedOnFirstStartKeepingEverything) {
    testing::TempDir tmp;
    const DataHome home{tmp.path().string(), ""};
    const fs::path now = tmp.path() / "tolvex";
    const fs::path old = now / "tolvex";
    fs::create_directories(old);
    const std::pair<const char*, const char*> files[] = {{"preferences.json", "{\"totalcoins\": 12345}"},
                                                         {"device-id", "f00d\n"},
                                                         {"preferences.json.bad-1", "damaged"}};
    for (const auto& [name, text] : files) {
        std::ofstream(old / name) << text;
    }
    std::ostringstream out;
    EXPECT_EQ(prepareDataFolder("", home, out), now);
    for (const auto& [name, text] : files) {
        EXPECT_EQ(readFile(now / name), text) << name;
    }
    EXPECT_FALSE(fs::exists(old));
    EXPECT_NE(out.str().find("data folder " + now.string()), std::string::npos) << out.str();

    // A start cut short left part behind, and the new place already has its own store.
    fs::create_directories(old);
    std::ofstream(old / "preferences.json") << "older";
    std::ofstream(old / "preferences.json.bak") << "older copy";
    std::ostringstream again;
    EXPECT_EQ(prepareDataFolder("", home, again), now);
    EXPECT_EQ(readFile(now / "preferences.json"), files[0].second);
    EXPECT_EQ(readFile(now / "preferences.json.bak"), "older copy");
    EXPECT_EQ(readFile(old / "preferences.json"), "older") << "kept for a look, not overwritten";

    // A folder given on the command line is used as it is.
    std::ostringstream chosen;
    EXPECT_EQ(prepareDataFolder(tmp.path() / "given", home, chosen), tmp.path() / "given");
    EXPECT_TRUE(fs::is_directory(tmp.path() / "given"));
    EXPECT_TRUE(fs::exists(old / "preferences.json"));
}

TEST(DataFolderTest, TheGameSaysWhereItsDataIsAtEveryStart) {
    testing::TempDir tmp;
    const std::string prefix = "XDG_DATA_HOME='" + tmp.path().string() + "'";
    for (int start = 0; start < 2; ++start) {
        const auto run = tolvex::testing::runHeadless("quit\n", {"--reachability", "127.0.0.1:1"}, prefix);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("data folder " + (tmp.path() / "tolvex").string()), std::string::npos)
            << run.err;
    }
    std::ofstream(tmp.path() / "a-file") << "x";
    const auto refused = tolvex::testing::runHeadless(
        "quit\n", {"--data-dir", (tmp.path() / "a-file" / "data").string()}, prefix);
    // A folder named on the command line that cannot be made is a wrong argument, as a bad number is.
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("cannot make the data folder"), std::string::npos) << refused.err;
}

} // namespace
} // namespace tolvex::platform::os
