#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scores/client_address.h"

namespace tolvex::scores {

struct ListenAddress {
    std::string host = "127.0.0.1";
    std::uint16_t port = 8080;
};

struct ServerOptions {
    ListenAddress listen;
    // A SQLite file, or a postgresql:// URI. Empty: a file under the user's data folder.
    std::string db;
    // How long start-up waits for a PostgreSQL that is not up yet, trying again meanwhile.
    std::chrono::milliseconds dbWait = std::chrono::seconds(60);
    // The longest PostgreSQL may take to connect or to answer one call before it counts as gone.
    std::chrono::milliseconds dbTimeout = std::chrono::seconds(3);
    // Set: add this many synthetic players and exit (for benchmarks).
    std::optional<std::int64_t> seedPlayers;
    // Network threads; 0 picks from the core count.
    unsigned threads = 0;
    // Origins whose pages may read the answers; "*" (the default) lets any web page host the game.
    std::vector<std::string> allowOrigins;
    // Requests per second per client address (0: no limit), and how many may come at once.
    double rateLimit = 20;
    std::optional<double> rateBurst;
    // IPv6 clients are one client per this many leading bits, for the rate limit and the cap below.
    unsigned ipv6Prefix = 64;
    // Connections one client may hold open at once; 0: no cap.
    std::size_t maxClientConnections = 64;
    // Load balancers (addresses or CIDR blocks) whose X-Forwarded-For is believed.
    std::vector<AddressRange> trustProxies;
    // Set: copy every player of this SQLite file into the PostgreSQL of --db, then exit.
    std::optional<std::filesystem::path> importFile;
    // Set: take this device off the board, then exit.
    std::optional<std::string> removeDevice;
    // Rank scores no proof backs (clients that send none); by default only proven scores rank.
    bool acceptUnproven = false;
    // Threads replaying proofs (0 picks from the core count), and proofs that may wait for one.
    std::size_t verifiers = 0;
    std::size_t verifyQueue = 64;
    // How much sooner after its ticket than its run lasted a proof may come (clocks, a slow start).
    double proofSlack = 10;
    bool help = false;
    bool version = false;
};

struct OptionsResult {
    std::optional<ServerOptions> options;
    std::string error;
};

// Parses the arguments after the program name.
OptionsResult parseOptions(std::span<const std::string_view> args);

// "HOST:PORT" or "[V6]:PORT"; port 0 lets the system choose.
std::optional<ListenAddress> parseListenAddress(std::string_view text);

// $XDG_DATA_HOME/tolvex/scores.db when that is an absolute path, else ~/.local/share/tolvex/scores.db.
std::optional<std::filesystem::path> defaultDbPath(const char* xdgDataHome, const char* home);

std::string usage();

// "tolvex-scores <version>" and a line feed.
std::string versionText();

} // namespace tolvex::scores
