#include "support/game_harness.h"
#include "support/run_binary.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tolvex::testing {
namespace {

TEST(DriverEndToEnd, ScriptAdvancesTapsDumpsAndScreenshots) {
    TempDir data;
    const auto shot = data.path() / "frame.png";
    const auto run = runHeadless("# a comment line\n"
                                 "dump\n"
                                 "frames 3\n"
                                 "wait 100   # three more frames\n"
                                 "\n"
                                 "tap 10 10\n"
                                 "dump\n"
                                 "screenshot " +
                                     shot.string() +
                                     " 2\n"
                                     "quit\n"
                                     "dump\n",
                                 {"--data-dir", data.path().string(), "--seed", "3"});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.dumps.size(), 2u) << "nothing runs after quit";
    const auto& first = run.dumps[0];
    const auto& last = run.dumps[1];
    EXPECT_EQ(first["frame"], 0);
    EXPECT_EQ(last["frame"], 6);
    EXPECT_NEAR(last["ms"].get<double>(), 200, 1e-3);
    EXPECT_EQ(last["scene"], "menu");
    EXPECT_TRUE(last["overlay"].is_null());
    for (const char* key : {"globals", "store", "run", "display", "audio", "ads", "urls", "http", "log"}) {
        EXPECT_TRUE(last.contains(key)) << key;
    }
    EXPECT_EQ(last["globals"]["totalcoins"], 0);
    EXPECT_EQ(last["audio"]["volume"], 0.6);
    EXPECT_FALSE(last["display"].empty());
    std::ifstream png(shot, std::ios::binary);
    char magic[4] = {};
    png.read(magic, 4);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
}

TEST(DriverEndToEnd, BadLinesStopWithTheirLineNumber) {
    const std::pair<const char*, const char*> cases[] = {
        {"frames 2\nfly away\n", "line 2"},
        {"frames two\n", "line 1"},
        {"frames 1\n\ntouch sideways 1 2\n", "line 3"},
        {"tap 10\n", "line 1"},
        {"screenshot\n", "line 1"},
    };
    for (const auto& [script, where] : cases) {
        TempDir data;
        const auto run = runHeadless(script, {"--data-dir", data.path().string()});
        EXPECT_EQ(run.status, 2) << script;
        EXPECT_NE(run.err.find(where), std::string::npos) << script << " gave: " << run.err;
    }
}

} // namespace
} // namespace tolvex::testing
