#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "scores/batch_writer.h"
#include "scores/client_address.h"
#include "scores/metrics.h"
#include "scores/rate_limiter.h"

namespace tolvex::scores {

struct HttpSettings {
    // Header and request line together; the game's requests are well under 1 KiB.
    std::size_t headerLimit = 8 * 1024;
    // A request must arrive, and its answer leave, within this, so a slow phone can't hold a slot.
    std::chrono::steady_clock::duration requestDeadline = std::chrono::seconds(10);
    // A health check the writer has not answered by then (busy with, or stuck on, the store) is
    // answered 503.
    std::chrono::steady_clock::duration healthTimeout = std::chrono::seconds(1);
    // Origins whose pages may read the answers (the web build hosted elsewhere); "*": any.
    std::vector<std::string> allowOrigins{"*"};
    // Requests per client address; none: no limit. /healthz and /metrics are never limited.
    std::shared_ptr<RateLimiter> rateLimiter;
    // Load balancers whose X-Forwarded-For names the real client.
    std::vector<AddressRange> trustedProxies;
    // IPv6 clients are counted by this many leading bits (a subscriber's /64), IPv4 by address.
    unsigned ipv6ClientPrefix = 64;
    // Connections one client may hold open at once (0: no cap); trusted balancers are exempt.
    std::size_t maxClientConnections = 64;
    // Connections in all; past it new ones are closed at once (main sets it below the file limit).
    std::size_t maxConnections = 10'000;
    std::shared_ptr<Metrics> metrics;
    // Tickets, proofs and the proven runs; none: those paths are not found.
    std::shared_ptr<class ProofDesk> proofs;
};

// The asynchronous HTTP/1.1 front: accepts, parses, routes, and hands submissions to the writer.
// Keep-alive connections are served one request after another.
class HttpServer {
public:
    HttpServer(boost::asio::io_context& io, const boost::asio::ip::tcp::endpoint& endpoint,
               BatchWriter& writer, HttpSettings settings = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Where it really listens (the port is chosen by the system when 0 was asked for).
    boost::asio::ip::tcp::endpoint localEndpoint() const;

    void start();
    // Stops accepting; connections already open finish on their own. Safe from any thread.
    void stop();
    // Stops accepting, closes idle connections, and closes the others once their request in flight
    // is answered; `done` runs (on some thread) once the last connection is gone. Safe from any thread.
    void drain(std::function<void()> done);

private:
    class Listener;
    std::shared_ptr<Listener> listener_;
};

} // namespace tolvex::scores
