#include "support/game_harness.h"
#include "support/run_binary.h"

#include <gtest/gtest.h>

namespace tolvex::testing {
namespace {

TEST(CommandLineTest, HelpListsEveryFlagOnStandardOutput) {
    const auto run = runHeadless("", {"--help"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    for (const char* flag :
         {"--headless", "--script FILE", "--data-dir DIR", "--seed N", "--score-url URL",
          "--reachability HOST:PORT", "--simulator", "--fullscreen", "--scale K", "--help", "--version",
          "XDG_DATA_HOME", "TOLVEX_SCORE_URL", "TOLVEX_REACHABILITY", "TOLVEX_AD_APP_ID"}) {
        EXPECT_NE(run.out.find(flag), std::string::npos) << flag << " is missing from:\n" << run.out;
    }
    const auto version = runHeadless("", {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("tolvex ", 0), 0u) << version.out;
}

TEST(CommandLineTest, NumbersAndAddressesOutsideTheirRuleStopWithTheRule) {
    struct Case {
        std::vector<std::string> args;
        const char* says; // empty: the flags are taken and the (empty) script runs
    };
    const Case cases[] = {
        {{"--seed", "0"}, ""},
        {{"--seed", "18446744073709551615"}, ""},
        {{"--seed", "-1"}, "--seed must be a whole number from 0 to 18446744073709551615, not '-1'"},
        {{"--seed", "18446744073709551616"}, "from 0 to 18446744073709551615"},
        {{"--seed", " 3"}, "not ' 3'"},
        {{"--seed", "+4"}, "not '+4'"},
        {{"--seed", "4x"}, "not '4x'"},
        {{"--scale", "8"}, ""},
        {{"--scale", "9"}, "--scale must be a whole number from 1 to 8, not '9'"},
        {{"--scale", "0"}, "from 1 to 8"},
        {{"--reachability", "127.0.0.1:1"}, ""},
        {{"--reachability", "127.0.0.1:65536"}, "the port a whole number from 1 to 65535"},
        {{"--reachability", ":80"}, "must be HOST:PORT"},
        {{"--reachability", "localhost"}, "must be HOST:PORT"},
        {{"--seed"}, "--seed needs a value"},
        {{"--sed", "3"}, "unknown option --sed"},
        {{"--data-dir", ""}, "--data-dir must name a folder"},
        {{"--data-dir", "/proc/version/tolvex"}, "cannot"},
        {{"--script", ""}, "--script must name a file"},
        {{"--replay", ""}, "--replay must name a file"},
        {{"--score-url", "https://scores.example.org/"}, ""},
        {{"--score-url", "scores.example.org"}, "--score-url must be an http:// or https:// address"},
        {{"--score-url", "ftp://scores.example.org"}, "must be an http:// or https://"},
        {{"--score-url", "http://"}, "with a host"},
        {{"--score-url", "http://a b"}, "without spaces"},
    };
    for (const auto& c : cases) {
        TempDir data;
        auto args = c.args;
        args.insert(args.begin(), {"--data-dir", data.path().string()});
        const auto run = runHeadless("", args);
        const std::string shown = args.back();
        if (*c.says == '\0') {
            EXPECT_EQ(run.status, 0) << shown << ": " << run.err;
        } else {
            EXPECT_EQ(run.status, 2) << shown;
            EXPECT_NE(run.err.find(c.says), std::string::npos) << shown << " gave: " << run.err;
        }
    }
}

} // namespace
} // namespace tolvex::testing
