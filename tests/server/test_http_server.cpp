#include <gtest/gtest.h>

#include <thread>

#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "scores/http_server.h"
#include "scores/sqlite_store.h"
#include "support/loopback_client.h"
#include "support/temp_dir.h"

namespace tolvex::scores {
namespace {

using testing::gameTarget;
using testing::getRequest;
using testing::LoopbackClient;

using namespace std::chrono_literals;

// The real server on a real loopback socket (port 0), in this process.
class RunningServer {
public:
    explicit RunningServer(HttpSettings settings)
        : metrics_(settings.metrics),
          server_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}, writer_, std::move(settings)) {
        server_.start();
        thread_ = std::thread([this] { io_.run(); });
    }

    ~RunningServer() {
        server_.stop();
        io_.stop();
        thread_.join();
        writer_.stop();
    }

    RunningServer(const RunningServer&) = delete;
    RunningServer& operator=(const RunningServer&) = delete;

    std::uint16_t port() const { return server_.localEndpoint().port(); }
    SqliteStore& store() { return store_; }

private:
    testing::TempDir dir_;
    SqliteStore store_{dir_.path() / "scores.db"};
    std::shared_ptr<Metrics> metrics_;
    boost::asio::io_context io_;
    BatchWriter writer_{store_, WriterOptions{1024, std::chrono::seconds(2), metrics_.get()}};
    HttpServer server_;
    std::thread thread_;
};

class HttpServerTest : public ::testing::Test {
protected:
    static HttpSettings limits() {
        HttpSettings l;
        // Short, so the slow-client case ends soon; far above what a loopback request takes.
        l.requestDeadline = 1s;
        return l;
    }

    std::uint16_t port() const { return running_.port(); }

    RunningServer running_{limits()};
    SqliteStore& store_ = running_.store();
};

const Submission kAnn{"tolvex", 1234, "Ann Marie", "ann-phone", "U.S.A.", "Android"};

nlohmann::json body(const std::optional<testing::HttpAnswer>& answer) {
    return nlohmann::json::parse(answer.value().body);
}

TEST_F(HttpServerTest, AnswersTheGameAndKeepsTheConnectionAfterARefusal) {
    LoopbackClient client(port());
    const auto good = client.get(gameTarget(kAnn));
    ASSERT_TRUE(good.has_value());
    EXPECT_EQ(good->status, 200u);
    EXPECT_EQ(good->contentType, "application/json");
    EXPECT_TRUE(good->keepAlive);
    EXPECT_EQ(body(good),
              nlohmann::json::parse(
                  R"({"scores":[{"playername":"Ann Marie","country":"U.S.A.","score":1234}],"pos":1})"));

    const auto bad = client.get("/Vendrakoli.aspx?application=tolvex&score=1e3");
    ASSERT_TRUE(bad.has_value());
    EXPECT_EQ(bad->status, 400u);
    EXPECT_EQ(bad->contentType, "application/json");
    EXPECT_EQ(body(bad).at("scores"), nlohmann::json::array());
    EXPECT_EQ(body(bad).at("pos"), 0);
    EXPECT_TRUE(body(bad).contains("error"));

    const auto wrongMethod = [&] {
        client.send("DELETE /Vendrakoli.aspx HTTP/1.1\r\nHost: x\r\n\r\n");
        return client.receive();
    }();
    ASSERT_TRUE(wrongMethod.has_value());
    EXPECT_EQ(wrongMethod->status, 405u);
    const auto wrongPath = client.get("/index.html");
    ASSERT_TRUE(wrongPath.has_value());
    EXPECT_EQ(wrongPath->status, 404u);

    // Same connection, still served; the refused requests stored nothing.
    const auto again = client.get(gameTarget(Submission{"tolvex", 1, "John", "other", "U.S.A.", "Android"}));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->status, 200u);
    EXPECT_EQ(body(again).at("scores").size(), 2u);
    EXPECT_EQ(body(again).at("pos"), 2);
    EXPECT_EQ(store_.playerCount(), 2);
}

TEST_F(HttpServerTest, PipelinedRequestsAreAnsweredInOrder) {
    LoopbackClient client(port());
    client.send(getRequest(gameTarget(kAnn)) + getRequest("/nope") +
                getRequest(gameTarget(Submission{"tolvex", 9999, "Bo", "bo", "Chile", "iOS"})));
    const auto first = client.receive();
    const auto second = client.receive();
    const auto third = client.receive();
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(body(first).at("pos"), 1);
    EXPECT_EQ(second->status, 404u);
    EXPECT_EQ(body(third).at("pos"), 1);
    EXPECT_EQ(body(third).at("scores")[1].at("playername"), "Ann Marie");
}

TEST_F(HttpServerTest, AnOversizedHeaderIsRefusedAndOthersAreStillServed) {
    // Just over the limit, and far over it (more than the server reads before it refuses).
    for (const std::size_t padding : {std::size_t{9 * 1024}, std::size_t{40 * 1024}}) {
        LoopbackClient big(port());
        big.send("GET " + gameTarget(kAnn) +
                 " HTTP/1.1\r\nHost: x\r\nX-Padding: " + std::string(padding, 'p') + "\r\n\r\n");
        const auto refused = big.receive();
        ASSERT_TRUE(refused.has_value()) << padding;
        EXPECT_EQ(refused->status, 431u);
        EXPECT_EQ(body(refused).at("error"), "request header too large");
        EXPECT_TRUE(big.closedWithin(5s));
    }
    EXPECT_EQ(store_.playerCount(), 0);

    LoopbackClient next(port());
    const auto served = next.get(gameTarget(kAnn));
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->status, 200u);
}

TEST_F(HttpServerTest, ARequestWithABodyIsRefused) {
    const std::string withLength =
        "GET " + gameTarget(kAnn) + " HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello";
    const std::string chunked =
        "GET " + gameTarget(kAnn) +
        " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n";
    const std::string emptyChunked =
        "GET " + gameTarget(kAnn) + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n";
    // Only the header of a chunked request, its chunks never coming: refused at once, not after the
    // request deadline.
    const std::string chunksToCome =
        "GET " + gameTarget(kAnn) + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (const std::string& request : {withLength, chunked, emptyChunked, chunksToCome}) {
        LoopbackClient client(port());
        client.send(request);
        const auto refused = client.receive(500ms);
        ASSERT_TRUE(refused.has_value()) << request;
        EXPECT_EQ(refused->status, 400u);
        EXPECT_EQ(body(refused).at("error"), "request body not allowed");
        EXPECT_TRUE(client.closedWithin(5s));
    }
    EXPECT_EQ(store_.playerCount(), 0);
}

TEST_F(HttpServerTest, HostRulesAreKeptOnTheWire) {
    LoopbackClient client(port());
    for (const auto& [hosts, reason] : {std::pair{"", "missing Host header"},
                                        std::pair{"Host: a\r\nHost: b\r\n", "repeated Host header"}}) {
        client.send("GET " + gameTarget(kAnn) + " HTTP/1.1\r\n" + hosts + "\r\n");
        const auto refused = client.receive();
        ASSERT_TRUE(refused.has_value()) << reason;
        EXPECT_EQ(refused->status, 400u);
        EXPECT_EQ(body(refused).at("error"), reason);
    }
    EXPECT_EQ(store_.playerCount(), 0);
    // The framing was sound, so the connection still serves.
    const auto good = client.get(gameTarget(kAnn));
    ASSERT_TRUE(good.has_value());
    EXPECT_EQ(good->status, 200u);
}

TEST_F(HttpServerTest, BrowsersOnAnyOriginMayReadEveryAnswer) {
    LoopbackClient client(port());
    client.send(
        "OPTIONS /Vendrakoli.aspx HTTP/1.1\r\nHost: x\r\nOrigin: https://play.example\r\n"
        "Access-Control-Request-Method: GET\r\nAccess-Control-Request-Headers: x-requested-with\r\n\r\n");
    const auto preflight = client.receive();
    ASSERT_TRUE(preflight.has_value());
    EXPECT_EQ(preflight->status, 204u);
    EXPECT_EQ(preflight->header("access-control-allow-origin"), "*");
    EXPECT_EQ(preflight->header("access-control-allow-methods"), "GET, OPTIONS");
    EXPECT_EQ(preflight->header("access-control-allow-headers"), "x-requested-with");
    EXPECT_TRUE(preflight->body.empty());
    EXPECT_TRUE(preflight->keepAlive);

    // Refusals too: the page must be able to read why.
    for (const std::string& target :
         {gameTarget(kAnn), std::string("/Vendrakoli.aspx?score=1"), std::string("/x")}) {
        const auto answer = client.get(target);
        ASSERT_TRUE(answer.has_value()) << target;
        EXPECT_EQ(answer->header("access-control-allow-origin"), "*") << target;
    }
    EXPECT_EQ(store_.playerCount(), 1);
}

TEST_F(HttpServerTest, GarbageIsRefusedAndClosed) {
    LoopbackClient client(port());
    client.send("HELLO THERE\r\n\r\n");
    const auto refused = client.receive();
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->status, 400u);
    EXPECT_EQ(body(refused).at("error"), "malformed HTTP request");
    EXPECT_TRUE(client.closedWithin(5s));
}

TEST_F(HttpServerTest, AnHttp10RequestIsAnsweredThenClosed) {
    // Even when it asks to be kept open: HTTP/1.0 keep-alive is closed, as documented.
    for (const char* fields : {"", "Connection: keep-alive\r\n"}) {
        LoopbackClient client(port());
        client.send("GET " + gameTarget(kAnn) + " HTTP/1.0\r\n" + fields + "\r\n");
        const auto answer = client.receive();
        ASSERT_TRUE(answer.has_value()) << fields;
        EXPECT_EQ(answer->status, 200u);
        EXPECT_FALSE(answer->keepAlive) << fields;
        EXPECT_TRUE(client.closedWithin(5s)) << fields;
    }
}

TEST_F(HttpServerTest, ASlowClientIsDroppedWhileOthersAreServed) {
    LoopbackClient slow(port());
    slow.send("GET /Vendrakoli.aspx?application=tol");
    LoopbackClient quick(port());
    const auto served = quick.get(gameTarget(kAnn));
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->status, 200u);
    // The request deadline (1 s here) ends it; the bound below only keeps a broken build from hanging.
    EXPECT_TRUE(slow.closedWithin(10s));
}

// A service that names the origins its pages come from answers them, and only them, by name.
TEST(HttpServerOrigins, OnlyNamedOriginsAreTold) {
    HttpSettings settings;
    settings.allowOrigins = {"https://play.example"};
    RunningServer running(settings);
    LoopbackClient client(running.port());
    for (const auto& [origin, told] : {std::pair{"https://play.example", "https://play.example"},
                                       std::pair{"https://other.example", ""}}) {
        client.send("GET " + gameTarget(kAnn) + " HTTP/1.1\r\nHost: x\r\nOrigin: " + origin + "\r\n\r\n");
        const auto answer = client.receive();
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->header("access-control-allow-origin"), told) << origin;
        EXPECT_EQ(answer->header("vary"), "Origin");
    }
}

std::string fromClient(const std::string& target, const std::string& forwardedFor) {
    return "GET " + target + " HTTP/1.1\r\nHost: x\r\n" +
           (forwardedFor.empty() ? "" : "X-Forwarded-For: " + forwardedFor + "\r\n") + "\r\n";
}

// Two requests at once per client, and (practically) never a third: the bucket refills once in
// 1000 s. Behind the trusted balancer at 127.0.0.1 each forwarded client has a bucket of its own.
TEST(HttpServerOperators, RateLimitHealthAndMetrics) {
    HttpSettings settings;
    settings.rateLimiter = std::make_shared<RateLimiter>(0.001, 2);
    settings.trustedProxies = {*parseAddressRange("127.0.0.0/8")};
    settings.metrics = std::make_shared<Metrics>();
    RunningServer running(settings);
    LoopbackClient client(running.port());
    const std::string target = gameTarget(kAnn);
    const std::pair<std::string, unsigned> requests[] = {
        {"203.0.113.1", 200u},
        {"203.0.113.1", 200u},
        {"203.0.113.1", 429u},
        // A client can't escape its bucket by writing its own X-Forwarded-For before the balancer's.
        {"198.51.100.9, 203.0.113.1", 429u},
        {"203.0.113.2", 200u},
        // The balancer's own requests (no X-Forwarded-For) have a bucket too.
        {"", 200u},
        // An IPv6 client is its /64: new addresses in it share one bucket, the next /64 does not.
        {"2001:db8:1:2::a", 200u},
        {"2001:db8:1:2:ffff::b", 200u},
        {"2001:db8:1:2::c", 429u},
        {"2001:db8:1:3::a", 200u},
    };
    for (const auto& [forwarded, status] : requests) {
        client.send(fromClient(target, forwarded));
        const auto answer = client.receive();
        ASSERT_TRUE(answer.has_value()) << forwarded;
        EXPECT_EQ(answer->status, status) << forwarded;
        if (status == 429) {
            EXPECT_EQ(body(answer).at("error"), "too many requests");
            EXPECT_EQ(answer->header("retry-after"), "1");
        }
    }
    // Monitoring is never limited.
    for (int i = 0; i < 3; ++i) {
        const auto health = client.get("/healthz");
        ASSERT_TRUE(health.has_value());
        EXPECT_EQ(health->status, 200u);
        EXPECT_EQ(body(health).at("status"), "ok");
    }
    const auto metrics = client.get("/metrics");
    ASSERT_TRUE(metrics.has_value());
    EXPECT_EQ(metrics->status, 200u);
    EXPECT_EQ(metrics->contentType, "text/plain; version=0.0.4");
    for (const std::string line :
         {"tolvex_scores_requests_total{code=\"200\"} 10", "tolvex_scores_requests_total{code=\"429\"} 3",
          "tolvex_scores_rate_limited_total 3", "tolvex_scores_store_errors_total 0",
          "tolvex_scores_batch_size_count 7", "tolvex_scores_request_duration_seconds_count 13",
          "tolvex_scores_request_duration_seconds_bucket{le=\"+Inf\"} 13"}) {
        EXPECT_NE(metrics->body.find(line + "\n"), std::string::npos) << line << "\n" << metrics->body;
    }
}

// A client opening connection after connection (a flood, or sockets left open) is held to its
// share; another client still gets in and is served.
TEST(HttpServerOperators, AClientIsHeldToItsShareOfConnections) {
    struct Case {
        const char* what;
        std::size_t perClient;
        std::size_t total;
        std::size_t floodKept;
    };
    const Case cases[] = {
        {"the per-client cap", 4, 1000, 4},
        // Near the total, a client may hold no more than are still free for everyone else.
        {"room kept for others", 64, 6, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpSettings settings;
        settings.maxClientConnections = c.perClient;
        settings.maxConnections = c.total;
        settings.metrics = std::make_shared<Metrics>();
        RunningServer running(settings);
        std::vector<std::unique_ptr<LoopbackClient>> flood;
        std::size_t served = 0;
        for (int i = 0; i < 6; ++i) {
            flood.push_back(std::make_unique<LoopbackClient>(running.port(), "127.0.0.1"));
            // Asked one at a time, so each connection has been accepted before the next opens.
            const auto answer = flood.back()->get("/healthz");
            served += answer && answer->status == 200 ? 1 : 0;
        }
        EXPECT_EQ(served, c.floodKept);
        LoopbackClient other(running.port(), "127.0.0.2");
        const auto answer = other.get(gameTarget(kAnn));
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->status, 200u);
        const auto metrics = other.get("/metrics");
        ASSERT_TRUE(metrics.has_value());
        const std::string refused =
            "tolvex_scores_connections_refused_total " + std::to_string(6 - c.floodKept);
        EXPECT_NE(metrics->body.find(refused + "\n"), std::string::npos) << metrics->body;
    }
}

} // namespace
} // namespace tolvex::scores
