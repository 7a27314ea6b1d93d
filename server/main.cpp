#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include "scores/batch_writer.h"
#include "scores/http_server.h"
#include "scores/metrics.h"
#include "scores/postgres_store.h"
#include "scores/proof_desk.h"
#include "scores/rate_limiter.h"
#include "scores/server_options.h"
#include "scores/sqlite_store.h"

namespace net = boost::asio;
using namespace tolvex::scores;

namespace {

// Exit codes: 0 done, 1 the store failed (or --remove found no such player), 2 bad usage.
constexpr int kStoreFailed = 1;
constexpr int kBadUsage = 2;

std::string printable(const net::ip::tcp::endpoint& endpoint) {
    const auto address = endpoint.address();
    std::string out;
    if (address.is_v6()) {
        out.append("[").append(address.to_string()).append("]");
    } else {
        out.append(address.to_string());
    }
    out.append(":").append(std::to_string(endpoint.port()));
    return out;
}

// Started with the machine, the service may come up before its database: it tries again for a
// while, saying so now and then, rather than failing at once and exhausting the unit's restarts.
std::unique_ptr<ScoreStore> openPostgres(const ServerOptions& options) {
    constexpr auto kPause = std::chrono::milliseconds(500);
    constexpr auto kSayAgainAfter = std::chrono::seconds(10);
    const auto start = std::chrono::steady_clock::now();
    auto saidAt = start - kSayAgainAfter;
    for (;;) {
        try {
            return std::make_unique<PostgresStore>(
                options.db,
                PostgresTimeouts{options.dbTimeout, options.dbTimeout, std::chrono::milliseconds(200)});
        } catch (const StoreError& e) {
            const auto now = std::chrono::steady_clock::now();
            // An operator's one-off command (--remove, --import) says at once that the database is down.
            const bool serving = !options.importFile && !options.removeDevice && !options.seedPlayers;
            if (!serving || now - start + kPause > options.dbWait) {
                throw;
            }
            if (now - saidAt >= kSayAgainAfter) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::seconds>(options.dbWait - (now - start));
                std::cerr << "tolvex-scores: waiting for the database (" << left.count()
                          << " s more): " << e.what() << std::endl;
                saidAt = now;
            }
        }
        std::this_thread::sleep_for(kPause);
    }
}

std::unique_ptr<ScoreStore> openStore(const ServerOptions& options) {
    if (isPostgresUri(options.db)) {
        return openPostgres(options);
    }
    std::filesystem::path dbPath = options.db;
    if (dbPath.empty()) {
        const auto fallback = defaultDbPath(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
        if (!fallback) {
            return nullptr;
        }
        dbPath = *fallback;
    }
    if (dbPath.has_parent_path()) {
        std::filesystem::create_directories(dbPath.parent_path());
    }
    return std::make_unique<SqliteStore>(dbPath);
}

// As many connections as file descriptors allow, less room for the store's files, the database
// connection and the listening socket; the soft limit is raised to the hard one first.
std::size_t connectionBudget() {
    constexpr rlim_t kKeptForTheService = 64;
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0) {
        return 1024 - kKeptForTheService;
    }
    if (files.rlim_cur < files.rlim_max) {
        rlimit raised = files;
        raised.rlim_cur = files.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            files = raised;
        }
    }
    const rlim_t usable = std::min<rlim_t>(files.rlim_cur, 1'000'000);
    return usable > 2 * kKeptForTheService ? static_cast<std::size_t>(usable - kKeptForTheService)
                                           : static_cast<std::size_t>(usable / 2);
}

int importFile(PostgresStore& target, const std::filesystem::path& file) {
    if (!std::filesystem::is_regular_file(file)) {
        std::cerr << "tolvex-scores: no SQLite file at " << file.string() << "\n";
        return kStoreFailed;
    }
    StoreOptions readOnly;
    readOnly.backgroundCheckpoints = false;
    SqliteStore source(file, readOnly);
    const auto start = std::chrono::steady_clock::now();
    std::int64_t copied = 0;
    // In the file's tie order, so whoever reached a score first there still ranks first.
    source.forEachPlayer(50'000, [&](std::span<const StoredPlayer> players) {
        target.importPlayers(players);
        copied += static_cast<std::int64_t>(players.size());
    });
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::cout << "tolvex-scores imported " << copied << " players from " << file.string() << " in "
              << took.count() << " s; " << target.playerCount() << " players in " << target.describe()
              << std::endl;
    return 0;
}

int serve(const ServerOptions& options, ScoreStore& store) {
    const std::string host = options.listen.host == "localhost" ? "127.0.0.1" : options.listen.host;
    boost::system::error_code badHost;
    const auto address = net::ip::make_address(host, badHost);
    if (badHost) {
        std::cerr << "tolvex-scores: not an IP address: " << options.listen.host << "\n";
        return kBadUsage;
    }
    const unsigned threads =
        options.threads ? options.threads : std::clamp(std::thread::hardware_concurrency(), 1u, 4u);

    auto metrics = std::make_shared<Metrics>();
    store.requireProofs(!options.acceptUnproven);
    WriterOptions writerOptions;
    writerOptions.metrics = metrics.get();
    BatchWriter writer(store, writerOptions);

    HttpSettings http;
    http.allowOrigins = options.allowOrigins;
    http.trustedProxies = options.trustProxies;
    http.ipv6ClientPrefix = options.ipv6Prefix;
    http.maxClientConnections = options.maxClientConnections;
    http.maxConnections = connectionBudget();
    http.metrics = metrics;
    ProofSettings proofSettings;
    proofSettings.verifiers =
        options.verifiers ? options.verifiers : std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    proofSettings.waiting = options.verifyQueue;
    proofSettings.clockSlackSeconds = options.proofSlack;
    http.proofs = std::make_shared<ProofDesk>(writer, metrics, proofSettings);
    if (options.rateLimit > 0) {
        http.rateLimiter = std::make_shared<RateLimiter>(options.rateLimit,
                                                         options.rateBurst.value_or(2 * options.rateLimit));
    }
    net::io_context io(static_cast<int>(threads));
    HttpServer server(io, net::ip::tcp::endpoint(address, options.listen.port), writer, http);
    server.start();

    // SIGTERM (systemd, a balancer taking the instance out): stop accepting, answer every request
    // already read, then exit. Whatever still holds on after the request deadline is cut off.
    net::steady_timer giveUp(io);
    net::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code& error, int) {
        if (error) {
            return;
        }
        server.drain([&io] { io.stop(); });
        giveUp.expires_after(HttpSettings{}.requestDeadline + std::chrono::seconds(2));
        giveUp.async_wait([&io](const boost::system::error_code& waitError) {
            if (!waitError) {
                io.stop();
            }
        });
    });

    // Scripts wait for this line: from here on connections are accepted.
    std::cout << "tolvex-scores keeps the board in " << store.describe() << "\n"
              << "tolvex-scores listening on " << printable(server.localEndpoint()) << std::endl;

    std::vector<std::thread> pool;
    for (unsigned i = 1; i < threads; ++i) {
        pool.emplace_back([&io] { io.run(); });
    }
    io.run();
    for (std::thread& t : pool) {
        t.join();
    }
    http.proofs->stop();
    writer.stop();
    return 0;
}

int run(const ServerOptions& options) {
    std::unique_ptr<ScoreStore> store = openStore(options);
    if (!store) {
        std::cerr << "tolvex-scores: neither XDG_DATA_HOME nor HOME is set; pass --db\n";
        return kBadUsage;
    }
    if (options.importFile) {
        return importFile(static_cast<PostgresStore&>(*store), *options.importFile);
    }
    if (options.removeDevice) {
        if (!store->removePlayer(*options.removeDevice)) {
            std::cerr << "tolvex-scores: no player with that device id in " << store->describe() << "\n";
            return kStoreFailed;
        }
        std::cout << "tolvex-scores removed the player from " << store->describe() << std::endl;
        return 0;
    }
    if (options.seedPlayers) {
        const auto start = std::chrono::steady_clock::now();
        store->seedPlayers(*options.seedPlayers);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::cout << "tolvex-scores seeded " << *options.seedPlayers << " players in " << took.count()
                  << " s; " << store->playerCount() << " players in " << store->describe() << std::endl;
        return 0;
    }
    return serve(options, *store);
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const OptionsResult parsed = parseOptions(args);
    if (!parsed.options) {
        std::cerr << "tolvex-scores: " << parsed.error << "\n" << usage();
        return kBadUsage;
    }
    if (parsed.options->help) {
        std::cout << usage();
        return 0;
    }
    if (parsed.options->version) {
        std::cout << versionText();
        return 0;
    }
    try {
        return run(*parsed.options);
    } catch (const std::exception& e) {
        std::cerr << "tolvex-scores: " << e.what() << "\n";
        return kStoreFailed;
    }
}
