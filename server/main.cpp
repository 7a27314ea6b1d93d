#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>

#include "scores/batch_writer.h"
#include "scores/http_server.h"
#include "scores/score_store.h"
#include "scores/server_options.h"

namespace net = boost::asio;
using namespace tolvex::scores;

namespace {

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

int run(const ServerOptions& options) {
    std::filesystem::path dbPath = options.db;
    if (dbPath.empty()) {
        const auto fallback = defaultDbPath(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
        if (!fallback) {
            std::cerr << "tolvex-scores: neither XDG_DATA_HOME nor HOME is set; pass --db\n";
            return 2;
        }
        dbPath = *fallback;
    }
    if (dbPath.has_parent_path()) {
        std::filesystem::create_directories(dbPath.parent_path());
    }
    ScoreStore store(dbPath);

    if (options.seedPlayers) {
        const auto start = std::chrono::steady_clock::now();
        store.seedPlayers(*options.seedPlayers);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::cout << "tolvex-scores seeded " << *options.seedPlayers << " players in " << took.count()
                  << " s; " << store.playerCount() << " players in " << dbPath.string() << std::endl;
        return 0;
    }

    const std::string host = options.listen.host == "localhost" ? "127.0.0.1" : options.listen.host;
    boost::system::error_code badHost;
    const auto address = net::ip::make_address(host, badHost);
    if (badHost) {
        std::cerr << "tolvex-scores: not an IP address: " << options.listen.host << "\n";
        return 2;
    }
    const unsigned threads =
        options.threads ? options.threads : std::clamp(std::thread::hardware_concurrency(), 1u, 4u);

    net::io_context io(static_cast<int>(threads));
    BatchWriter writer(store);
    HttpSettings http;
    http.allowOrigins = options.allowOrigins;
    HttpServer server(io, net::ip::tcp::endpoint(address, options.listen.port), writer, http);
    server.start();

    net::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code&, int) {
        server.stop();
        io.stop();
    });

    // Scripts wait for this line: from here on connections are accepted.
    std::cout << "tolvex-scores listening on " << printable(server.localEndpoint()) << std::endl;

    std::vector<std::thread> pool;
    for (unsigned i = 1; i < threads; ++i) {
        pool.emplace_back([&io] { io.run(); });
    }
    io.run();
    for (std::thread& t : pool) {
        t.join();
    }
    writer.stop();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const OptionsResult parsed = parseOptions(args);
    if (!parsed.options) {
        std::cerr << "tolvex-scores: " << parsed.error << "\n" << usage();
        return 2;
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
        return 1;
    }
}
