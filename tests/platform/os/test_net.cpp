/*
 * Checks the curl HTTP client and the TCP probe against servers on the loopback interface. A
 * request is started from the test's thread, and its result reaches the callback only when that
 * thread drains the EventQueue; the fixture's inDrain_ flag and thread id catch a delivery at
 * another moment or on another thread. Replies of any status are kept apart from failures to get a
 * reply. The last tests cover probeTcp and the messages the player gets when reachability changes.
 */
#include "platform/engine/event_queue.h"
#include "platform/engine/net.h"
#include "support/fake_backend.h"
#include "support/loopback_http_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace tolvex::platform {
namespace {

using namespace std::chrono_literals;
using tolvex::testing::LoopbackHttpServer;
using tolvex::testing::RefusingPort;
using tolvex::testing::StalledPort;

// Answers by target alone. The first test is a prefix match, so "/scores/top?game=1" and
// "/scores/elsewhere" both get the rank. That makes a followed redirect from "/moved" visible: it
// would end in 200 instead of 302.
LoopbackHttpServer::Response route(const std::string& target) {
    if (target.rfind("/scores", 0) == 0) {
        return {200, R"({"rank": 3})", "application/json", {}};
    }
    if (target == "/broken") {
        return {500, "database on fire", "text/plain", {}};
    }
    if (target == "/moved") {
        return {302, "", "text/plain", {{"Location", "/scores/elsewhere"}}};
    }
    return {404, "no such page", "text/plain", {}};
}

// The game loop's side of a request: drains between "frames" until `done` holds. Bounded, so a
// completion that never comes fails the test instead of hanging it.
bool drainUntil(EventQueue& queue, bool& inDrain, const std::function<bool()>& done) {
    // 2000 rounds with 5 ms of sleep give at least 10 seconds, well above the 300 ms time-outs
    // used here.
    for (int i = 0; i < 2000; ++i) {
        // The flag is up only while drain() runs, so a callback can tell whether it was called
        // from there.
        inDrain = true;
        queue.drain();
        inDrain = false;
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// What one request's callback saw. It is captured by reference, so it must outlive the delivery.
struct Outcome {
    int calls = 0;
    // Once set it stays set, so one wrong delivery is not hidden by a later correct one.
    bool outsideDrain = false;
    HttpResult result;
};

class HttpTest : public ::testing::Test {
protected:
    void SetUp() override { server_.start(); }

    // Starts a GET and checks what must hold before any drain.
    void start(Http& http, const std::string& url, Outcome& out) {
        const std::size_t before = http.pending();
        http.get(url, [this, &out](const HttpResult& r) {
            ++out.calls;
            out.outsideDrain = out.outsideDrain || !inDrain_ || std::this_thread::get_id() != gameThread_;
            out.result = r;
        });
        // Holds even for a URL that fails at once, such as a malformed one: its error also has to
        // wait for a drain.
        EXPECT_EQ(out.calls, 0) << "delivered from inside get()";
        EXPECT_EQ(http.pending(), before + 1);
    }

    // Runs one request to its end and returns the result. It expects no other request on the same
    // client, since pending() must be back at 0 afterwards.
    HttpResult fetch(Http& http, const std::string& url) {
        Outcome out;
        start(http, url, out);
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(drainUntil(queue_, inDrain_, [&] { return out.calls > 0; })) << url;
        EXPECT_EQ(http.pending(), 0u);
        EXPECT_FALSE(out.outsideDrain);
        return out.result;
    }

    LoopbackHttpServer server_{route};
    EventQueue queue_;
    bool inDrain_ = false;
    // Taken when the fixture is built, on the thread that also runs the test body.
    std::thread::id gameThread_ = std::this_thread::get_id();
};

TEST_F(HttpTest, SuccessGivesStatusAndBodyForAPlainGetOfTheExactTarget) {
    auto http = makeCurlHttp(queue_);
    // The escapes must arrive unchanged, neither decoded nor escaped a second time.
    const std::string target = "/scores/top?game=1&name=Zo%C3%AB%20K&country=fr";
    const HttpResult r = fetch(*http, server_.url(target));
    EXPECT_FALSE(r.networkError) << r.error;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"rank": 3})");

    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, target);
    EXPECT_EQ(requests[0].body, "");
    // No header but the one HTTP/1.1 cannot do without: no Accept, no body headers.
    EXPECT_EQ(requests[0].headerLines,
              std::vector<std::string>{"Host: 127.0.0.1:" + std::to_string(server_.port())});
}

// A request with a body sends its bytes as given (a NUL among them, and more than curl would
// otherwise ask a "100 Continue" for) with the headers given and only those a body needs.
TEST_F(HttpTest, APostSendsItsBodyAndHeadersAsGiven) {
    auto http = makeCurlHttp(queue_);
    std::string body(3000, 'x');
    // A body treated as a C string would end here, after 10 of its 3000 bytes.
    body[10] = '\0';
    Outcome out;
    http->send({.method = "POST",
                .url = server_.url("/scores/runs?ticket=ab"),
                .headers = {{"Content-Type", "text/plain"}, {"Content-Encoding", "gzip"}},
                .body = body},
               [&](const HttpResult& r) {
                   ++out.calls;
                   out.result = r;
               });
    ASSERT_TRUE(drainUntil(queue_, inDrain_, [&] { return out.calls > 0; }));
    EXPECT_EQ(out.result.status, 200);
    EXPECT_EQ(out.result.body, R"({"rank": 3})");
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/scores/runs?ticket=ab");
    EXPECT_EQ(requests[0].body, body);
    // The whole list is compared, so an added Expect or Accept header fails, as does a changed
    // order.
    EXPECT_EQ(requests[0].headerLines,
              (std::vector<std::string>{"Host: 127.0.0.1:" + std::to_string(server_.port()),
                                        "Content-Type: text/plain", "Content-Encoding: gzip",
                                        "Content-Length: 3000"}));

    // Its own time-out bounds it, whatever the client's.
    server_.setNeverAnswer(true);
    Outcome late;
    http->send({.method = "POST", .url = server_.url("/scores"), .body = "a", .timeout = 300ms},
               [&](const HttpResult& r) {
                   ++late.calls;
                   late.result = r;
               });
    ASSERT_TRUE(drainUntil(queue_, inDrain_, [&] { return late.calls > 0; }));
    EXPECT_TRUE(late.result.networkError);
}

TEST_F(HttpTest, ErrorStatusesAndRedirectsAreRepliesNotNetworkErrors) {
    auto http = makeCurlHttp(queue_);
    struct Case {
        const char* target;
        long status;
        const char* body;
    };
    for (const Case& c : {Case{"/broken", 500, "database on fire"}, Case{"/missing", 404, "no such page"},
                          Case{"/moved", 302, ""}}) {
        SCOPED_TRACE(c.target);
        const HttpResult r = fetch(*http, server_.url(c.target));
        EXPECT_FALSE(r.networkError) << r.error;
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.body);
    }
    // The redirect was not followed.
    EXPECT_EQ(server_.requests().size(), 3u);
}

TEST_F(HttpTest, FailuresToGetAReplyAreNetworkErrors) {
    // One port refuses connections, the other leaves them waiting, so a quick failure and a
    // time-out are both covered.
    RefusingPort refusing;
    StalledPort stalled;
    struct Case {
        const char* name;
        std::string url;
        bool silentServer;
    };
    const Case cases[] = {
        {"refused", "http://127.0.0.1:" + std::to_string(refusing.port()) + "/scores", false},
        {"malformed", "http://[::1/scores", false},
        {"not http", "file:///etc/hostname", false},
        {"no connection in time", "http://127.0.0.1:" + std::to_string(stalled.port()) + "/scores", false},
        {"no reply in time", server_.url("/scores"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each case, so that the silence is limited to the case that asks for it.
        server_.setNeverAnswer(c.silentServer);
        // The short time-out ends the two cases in which nothing answers.
        auto http = makeCurlHttp(queue_, 300ms);
        const HttpResult r = fetch(*http, c.url);
        EXPECT_TRUE(r.networkError);
        EXPECT_FALSE(r.error.empty());
        // Status 0 means that no reply came, unlike a 500, which is a reply.
        EXPECT_EQ(r.status, 0);
    }
}

TEST_F(HttpTest, EachCompletionIsDeliveredOnceByDrain) {
    auto http = makeCurlHttp(queue_);
    Outcome a, b, c;
    start(*http, server_.url("/scores?a"), a);
    start(*http, server_.url("/broken"), b);
    start(*http, "http://[::1/", c);
    EXPECT_EQ(http->pending(), 3u);
    ASSERT_TRUE(drainUntil(queue_, inDrain_, [&] { return http->pending() == 0; }));
    // Further drains would bring out a completion that was queued twice.
    for (int i = 0; i < 5; ++i) {
        queue_.drain();
    }
    for (const Outcome* o : {&a, &b, &c}) {
        EXPECT_EQ(o->calls, 1);
        EXPECT_FALSE(o->outsideDrain);
    }
    EXPECT_EQ(a.result.status, 200);
    EXPECT_EQ(b.result.status, 500);
    EXPECT_TRUE(c.result.networkError);
}

// A callback may refer to things that are gone once the client is destroyed, so destruction must
// drop it and not deliver it.
TEST_F(HttpTest, DestroyingAbortsRequestsInFlightWithoutDeliveringThem) {
    server_.setNeverAnswer(true);
    auto http = makeCurlHttp(queue_); // the full time-out: only the destruction ends this request
    Outcome out;
    start(*http, server_.url("/scores"), out);
    // Waits until the server has received the request, so that the destruction meets one really in
    // flight and not one still to be sent.
    ASSERT_TRUE(drainUntil(queue_, inDrain_, [&] { return server_.requests().size() == 1; }));
    http.reset();
    // A completion left in the queue by the destruction would be delivered here.
    queue_.drain();
    EXPECT_EQ(out.calls, 0);
}

TEST(ProbeTcp, TrueOnlyForACompletedConnection) {
    LoopbackHttpServer server(route);
    server.start();
    EXPECT_TRUE(probeTcp("127.0.0.1", server.port(), 2s));
    EXPECT_TRUE(probeTcp("localhost", server.port(), 2s));

    RefusingPort refusing;
    StalledPort stalled; // stands in for an unreachable host
    struct Case {
        const char* host;
        int port;
        std::chrono::milliseconds timeout;
    };
    // In turn: a refused connection, a name that does not resolve, no answer in time, port 0, and
    // a listening server with no time allowed. The last shows that a time-out of 0 gives false
    // even where a connection is possible.
    for (const Case& c : {Case{"127.0.0.1", refusing.port(), 2s}, Case{"nonexistent.invalid", 80, 2s},
                          Case{"127.0.0.1", stalled.port(), 50ms}, Case{"127.0.0.1", 0, 2s},
                          Case{"127.0.0.1", server.port(), 0ms}}) {
        EXPECT_FALSE(probeTcp(c.host, c.port, c.timeout)) << c.host << ":" << c.port;
    }
}

// The probes go up, down, down, up. The first success and the second failure change nothing, so
// two messages remain: one for the loss and one for the return.
TEST(Reachability, ThePlayerIsToldInPlainWordsWhenTheNetworkGoesAndComesBack) {
    LoopbackHttpServer server(route);
    server.start();
    RefusingPort refusing;
    // Declared before the platform built on it, so it is destroyed after it.
    testing::FakeServices services;
    auto p = testing::makeFakePlatform(services);
    const std::string gone = "no network connection: the game plays on offline, without advertisements";
    EXPECT_TRUE(p->reachable("127.0.0.1", server.port()));
    EXPECT_TRUE(p->log.told().empty()) << "a network that works is not worth a line";
    EXPECT_FALSE(p->reachable("127.0.0.1", refusing.port()));
    EXPECT_FALSE(p->reachable("127.0.0.1", refusing.port()));
    EXPECT_TRUE(p->reachable("127.0.0.1", server.port()));
    EXPECT_EQ(p->log.told(), (std::vector<std::string>{gone, "the network is back"})) << "once per change";
    EXPECT_TRUE(p->log.lines().empty()) << "the debug console keeps only the game's own diagnostics";
}

} // namespace
} // namespace tolvex::platform
