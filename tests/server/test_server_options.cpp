#include <gtest/gtest.h>

#include "scores/server_options.h"

namespace tolvex::scores {
namespace {

TEST(ServerOptions, ListenAddressForms) {
    const std::pair<std::string, std::optional<std::pair<std::string, int>>> cases[] = {
        {"127.0.0.1:8080", std::pair{"127.0.0.1", 8080}},
        {"0.0.0.0:0", std::pair{"0.0.0.0", 0}},
        {"[::1]:9000", std::pair{"::1", 9000}},
        {"localhost:65535", std::pair{"localhost", 65535}},
        {"127.0.0.1:65536", std::nullopt},
        {"127.0.0.1:", std::nullopt},
        {"127.0.0.1:-1", std::nullopt},
        {"127.0.0.1", std::nullopt},
        {":8080", std::nullopt},
        {"::1:8080", std::nullopt}, // a bare v6 address needs brackets
        {"[]:8080", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        const auto parsed = parseListenAddress(text);
        ASSERT_EQ(parsed.has_value(), expected.has_value()) << text;
        if (parsed) {
            EXPECT_EQ(parsed->host, expected->first);
            EXPECT_EQ(parsed->port, expected->second);
        }
    }
}

TEST(ServerOptions, DefaultDatabaseFollowsXdgDataHome) {
    EXPECT_EQ(defaultDbPath("/data", "/home/ann"), std::filesystem::path("/data/tolvex/scores.db"));
    EXPECT_EQ(defaultDbPath(nullptr, "/home/ann"),
              std::filesystem::path("/home/ann/.local/share/tolvex/scores.db"));
    EXPECT_EQ(defaultDbPath("", "/home/ann"),
              std::filesystem::path("/home/ann/.local/share/tolvex/scores.db"));
    // A relative XDG_DATA_HOME is invalid and ignored.
    EXPECT_EQ(defaultDbPath("rel", "/home/ann"),
              std::filesystem::path("/home/ann/.local/share/tolvex/scores.db"));
    EXPECT_EQ(defaultDbPath(nullptr, nullptr), std::nullopt);
}

TEST(ServerOptions, ParsesFlagsAndRefusesNonsense) {
    const std::vector<std::string_view> args = {"--listen",  "127.0.0.1:0", "--db",           "/tmp/x.db",
                                                "--threads", "3",           "--seed-players", "1000000"};
    const OptionsResult parsed = parseOptions(args);
    ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
    EXPECT_EQ(parsed.options->listen.port, 0);
    EXPECT_EQ(parsed.options->db, std::filesystem::path("/tmp/x.db"));
    EXPECT_EQ(parsed.options->threads, 3u);
    EXPECT_EQ(parsed.options->seedPlayers, 1000000);
    EXPECT_EQ(parsed.options->allowOrigins, std::vector<std::string>{"*"});

    const std::vector<std::string_view> origins = {"--allow-origin", "https://a.example", "--allow-origin",
                                                   "http://localhost:8000"};
    EXPECT_EQ(parseOptions(origins).options->allowOrigins,
              (std::vector<std::string>{"https://a.example", "http://localhost:8000"}));

    const std::vector<std::vector<std::string_view>> bad = {
        {"--port", "80"},
        {"--listen"},
        {"--listen", "nowhere"},
        {"--threads", "0"},
        {"--seed-players", "-5"},
        {"--seed-players", "1e6"},
        {"--db", ""},
        {"--allow-origin", "a.example"},
        {"--allow-origin", "https://a.example/page"},
        {"--rate-limit", "-1"},
        {"--rate-limit", "fast"},
        {"--rate-burst", "0"},
        {"--trust-proxy", "balancer"},
        {"--remove", ""},
        {"--db-wait", "-1"},
        {"--db-timeout", "0"},
        {"--ipv6-prefix", "0"},
        {"--ipv6-prefix", "129"},
        {"--max-client-connections", "many"},
        {"--import", "old.db"}, // only into PostgreSQL
        {"--db", "/tmp/x.db", "--import", "old.db"},
    };
    for (const auto& b : bad) {
        EXPECT_FALSE(parseOptions(b).options.has_value()) << b.front();
    }
}

TEST(ServerOptions, EveryFlagWorksAndIsInTheHelp) {
    const std::vector<std::vector<std::string_view>> flags = {
        {"--listen", "[::1]:0"},
        {"--db", "postgresql://scores@db.internal/tolvex"},
        {"--threads", "2"},
        {"--allow-origin", "https://play.example"},
        {"--rate-limit", "0"},
        {"--rate-burst", "50"},
        {"--trust-proxy", "10.0.0.0/8"},
        {"--db", "postgres://db/tolvex", "--import", "old.db"},
        {"--remove", "cheater-phone"},
        {"--seed-players", "10"},
        {"--db-wait", "0"},
        {"--db-timeout", "0.5"},
        {"--ipv6-prefix", "56"},
        {"--max-client-connections", "0"},
        {"--help"},
        {"--version"},
    };
    const std::string help = usage();
    for (const auto& f : flags) {
        const OptionsResult parsed = parseOptions(f);
        EXPECT_TRUE(parsed.options.has_value()) << f.front() << ": " << parsed.error;
        const std::string_view flag = f.size() > 2 ? f[2] : f[0];
        EXPECT_NE(help.find("  " + std::string(flag) + " "), std::string::npos) << flag;
    }
    const OptionsResult rate =
        parseOptions(std::vector<std::string_view>{"--rate-limit", "2.5", "--trust-proxy", "10.0.0.7"});
    ASSERT_TRUE(rate.options.has_value());
    const ServerOptions& o = *rate.options;
    EXPECT_EQ(o.rateLimit, 2.5);
    ASSERT_EQ(o.trustProxies.size(), 1u);
    EXPECT_EQ(o.trustProxies[0].prefix, 32u);
    const OptionsResult defaults = parseOptions(std::vector<std::string_view>{});
    EXPECT_EQ(defaults.options->rateLimit, 20);
    EXPECT_TRUE(versionText().starts_with("tolvex-scores "));
}

} // namespace
} // namespace tolvex::scores
