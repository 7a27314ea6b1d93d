#include "scores/http_server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "scores/json_reply.h"
#include "scores/log_throttle.h"
#include "scores/proof_desk.h"
#include "scores/request_router.h"

namespace tolvex::scores {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

// After a refused request the client may still be sending; reading that away for a moment before
// closing keeps the kernel from resetting the connection before our answer has been read.
constexpr auto kLingerTime = std::chrono::seconds(1);
constexpr std::size_t kLingerBytes = 64 * 1024;

// What every session of one server shares: its settings, and the sessions to tell when draining.
struct Shared {
    Shared(BatchWriter& w, HttpSettings s) : writer(w), settings(std::move(s)) {}
    BatchWriter& writer;
    const HttpSettings settings;
    std::mutex mutex;
    std::vector<std::weak_ptr<class Session>> sessions;
    std::size_t pruneAt = 1024;
    bool draining = false;
    // Sessions alive; once draining, the last one to go calls whenDrained.
    std::atomic<std::size_t> live{0};
    std::function<void()> whenDrained;
    // Open connections per client (see clientKey), under `mutex`; trusted balancers are not counted.
    std::unordered_map<std::string, std::size_t> perClient;
    LogThrottle refusals;
    LogThrottle acceptFailures;

    void sessionGone(const std::string& client) {
        if (!client.empty()) {
            std::lock_guard lock(mutex);
            const auto found = perClient.find(client);
            if (found != perClient.end() && --found->second == 0) {
                perClient.erase(found);
            }
        }
        if (live.fetch_sub(1) == 1) {
            finishDrain();
        }
    }

    void finishDrain() {
        std::function<void()> done;
        {
            std::lock_guard lock(mutex);
            if (draining && live.load() == 0) {
                done = std::exchange(whenDrained, nullptr);
            }
        }
        if (done) {
            done();
        }
    }
};

class Session : public std::enable_shared_from_this<Session> {
public:
    // `client`: its key in Shared::perClient, already counted there; empty when not counted.
    Session(tcp::socket socket, std::shared_ptr<Shared> shared, net::ip::address peer, std::string client)
        : stream_(std::move(socket)), shared_(std::move(shared)), settings_(shared_->settings),
          buffer_(settings_.headerLimit + 4096), healthTimer_(stream_.get_executor()), peer_(peer),
          client_(std::move(client)) {}

    ~Session() { shared_->sessionGone(client_); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void start() {
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->readRequest(); });
    }

    // From any thread: finish what is in flight, then hang up.
    void drain() {
        net::post(stream_.get_executor(), [self = shared_from_this()] {
            self->draining_ = true;
            // A read in progress is stopped, and picked up again in onRead if part of a request had
            // come: cancelling is ordered with the read itself, so no byte can slip through unseen.
            if (self->reading_) {
                self->stream_.cancel();
            }
        });
    }

private:
    void readRequest() {
        if (draining_ && !requestArriving()) {
            close();
            return;
        }
        parser_.emplace();
        origin_.clear();
        requestHeaders_.clear();
        parser_->header_limit(static_cast<std::uint32_t>(settings_.headerLimit));
        // The header alone is read here: the router decides whether a body may follow, and how long.
        // (No limit at all: this Beast takes an empty limit for a zero one.)
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        bodyParser_.reset();
        noStore_ = false;
        stream_.expires_after(settings_.requestDeadline);
        continueReading();
    }

    // Bytes of a next request are here, read or still in the socket.
    bool requestArriving() {
        beast::error_code ignored;
        return buffer_.size() > 0 || stream_.socket().available(ignored) > 0;
    }

    void continueReading() {
        reading_ = true;
        // The header only: no request here has a body, and one that announces chunks is refused as
        // soon as its header is in, not after waiting for chunks that may never come.
        http::async_read_header(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
    }

    void onRead(beast::error_code ec) {
        reading_ = false;
        if (ec == net::error::operation_aborted && draining_) {
            // Stopped by a drain: a request begun is still read and answered, else nothing was in flight.
            if (parser_->got_some() || requestArriving()) {
                continueReading();
            } else {
                close();
            }
            return;
        }
        started_ = std::chrono::steady_clock::now();
        if (ec == http::error::end_of_stream || ec == http::error::partial_message) {
            close();
            return;
        }
        if (ec && ec.category() == http::make_error_code(http::error::header_limit).category()) {
            // Framing is broken (too large a header, a body, garbage): say why, then hang up.
            version_ = 11;
            keepAlive_ = false;
            send(replyForParseError(ec));
            return;
        }
        if (ec) {
            // Deadline passed or the socket failed: nobody to answer.
            close();
            return;
        }
        const auto& request = parser_->get();
        version_ = request.version();
        // HTTP/1.0 is answered and closed, even when it asks for keep-alive.
        keepAlive_ = request.keep_alive() && version_ >= 11;
        origin_ = std::string(request[http::field::origin]);
        requestHeaders_ = std::string(request[http::field::access_control_request_headers]);
        RequestHead head;
        head.method = request.method();
        head.target = std::string_view(request.target().data(), request.target().size());
        head.version = request.version();
        head.hostFields = request.count(http::field::host);
        head.transferEncoding = request.count(http::field::transfer_encoding) > 0;
        if (const auto length = parser_->content_length()) {
            head.contentLength = *length;
        }
        head.contentEncoding = request[http::field::content_encoding];
        head.acceptEncoding = request[http::field::accept_encoding];
        const std::string_view path = head.target.substr(0, head.target.find('?'));
        noStore_ = path == kTicketsPath || path == kRunsPath || path == kBestRunPath;
        Routed routed = routeRequest(head);
        switch (routed.route) {
        case Route::health:
            checkHealth();
            return;
        case Route::metrics: {
            Reply reply{200, settings_.metrics ? settings_.metrics->render() : std::string()};
            reply.contentType = "text/plain; version=0.0.4";
            send(std::move(reply));
            return;
        }
        case Route::answer:
        case Route::submit:
        case Route::ticket:
        case Route::proof:
        case Route::bestRun:
            break;
        }
        if (settings_.rateLimiter && !withinRate(request)) {
            if (settings_.metrics) {
                settings_.metrics->countRateLimited();
            }
            Reply refused = replyForRateLimit();
            // A body left unread cannot be skipped: hang up after the answer.
            refused.close = routed.route == Route::ticket || routed.route == Route::proof;
            send(std::move(refused));
            return;
        }
        if (routed.route == Route::answer) {
            send(std::move(routed.reply));
            return;
        }
        if (routed.route != Route::submit && !settings_.proofs) {
            send(Reply{404, renderError("not found"), true});
            return;
        }
        if (routed.route == Route::ticket || routed.route == Route::proof) {
            readBody(std::move(routed));
            return;
        }
        if (routed.route == Route::bestRun) {
            settings_.proofs->bestRun(routed.rank, routed.gzipAnswer, answerLater());
            return;
        }
        shared_->writer.submit(
            std::move(*routed.submission),
            [self = shared_from_this(), executor = stream_.get_executor()](Outcome outcome) {
                net::post(executor,
                          [self, outcome = std::move(outcome)] { self->send(replyForOutcome(outcome)); });
            });
    }

    // An answer that comes from another thread (the writer, a verifier) is sent on this strand.
    Answer answerLater() {
        return [self = shared_from_this(), executor = stream_.get_executor()](Reply reply) {
            net::post(executor, [self, reply = std::move(reply)]() mutable { self->send(std::move(reply)); });
        };
    }

    // The body of a ticket or proof request, up to its limit; one past it is refused as it comes.
    void readBody(Routed routed) {
        bodyParser_.emplace(std::move(*parser_));
        bodyParser_->body_limit(routed.bodyLimit);
        bodyRoute_ = std::move(routed);
        continueBody();
    }

    void continueBody() {
        reading_ = true;
        http::async_read(
            stream_, buffer_, *bodyParser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onBody(ec); });
    }

    void onBody(beast::error_code ec) {
        reading_ = false;
        if (ec == net::error::operation_aborted && draining_) {
            // A drain stops reads; a request begun is still read and answered.
            continueBody();
            return;
        }
        if (ec == http::error::body_limit) {
            keepAlive_ = false;
            send(replyForParseError(ec));
            return;
        }
        if (ec) {
            close();
            return;
        }
        std::string body = std::move(bodyParser_->get().body());
        Routed& routed = *bodyRoute_;
        if (routed.route == Route::ticket) {
            auto ask = parseTicketForm(body);
            if (!ask.value) {
                send(Reply{400, renderProblem(ask.error)});
                return;
            }
            settings_.proofs->issueTicket(std::move(*ask.value), answerLater());
            return;
        }
        ProofBody proof = readProofBody(std::move(body), routed.gzipBody);
        if (!proof.record) {
            send(std::move(proof.refusal));
            return;
        }
        settings_.proofs->checkProof(std::move(*routed.proof), std::move(*proof.record), answerLater());
    }

    // The writer answers between batches; one stuck on the store must not stall the balancer's
    // check, which then hears 503 once healthTimeout passes. Both answers run on this session's
    // strand; the first one wins.
    void checkHealth() {
        awaitingHealth_ = true;
        healthTimer_.expires_after(settings_.healthTimeout);
        healthTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (!ec) {
                self->answerHealth(false);
            }
        });
        shared_->writer.probe([self = shared_from_this(), executor = stream_.get_executor()](bool answers) {
            net::post(executor, [self, answers] { self->answerHealth(answers); });
        });
    }

    void answerHealth(bool canStore) {
        if (!awaitingHealth_) {
            return;
        }
        awaitingHealth_ = false;
        healthTimer_.cancel();
        send(replyForHealth(canStore));
    }

    bool withinRate(const http::request<http::empty_body>& request) {
        std::vector<std::string_view> forwarded;
        if (!settings_.trustedProxies.empty()) {
            for (const auto& field : request) {
                if (beast::iequals(field.name_string(), "X-Forwarded-For")) {
                    forwarded.emplace_back(field.value().data(), field.value().size());
                }
            }
        }
        const auto client = clientAddress(peer_, forwarded, settings_.trustedProxies);
        return settings_.rateLimiter->allow(clientKey(client, settings_.ipv6ClientPrefix),
                                            std::chrono::steady_clock::now());
    }

    void send(Reply reply) {
        const bool keepAlive = keepAlive_ && !reply.close && !draining_;
        if (settings_.metrics) {
            settings_.metrics->countAnswer(reply.status, std::chrono::steady_clock::now() - started_);
        }
        response_ = {};
        response_.version(version_);
        response_.result(reply.status);
        response_.set(http::field::server, "tolvex-scores");
        if (!reply.preflight) {
            response_.set(http::field::content_type, reply.contentType);
        }
        if (reply.status == 405) {
            response_.set(http::field::allow, reply.methods);
        }
        if (!reply.contentEncoding.empty()) {
            response_.set(http::field::content_encoding, reply.contentEncoding);
        }
        if (noStore_) {
            response_.set(http::field::cache_control, "no-store");
        }
        if (reply.status == 429) {
            response_.set(http::field::retry_after, "1");
        }
        setCrossOriginFields(reply.preflight, reply.methods);
        response_.keep_alive(keepAlive);
        response_.body() = std::move(reply.body);
        response_.prepare_payload();
        stream_.expires_after(settings_.requestDeadline);
        http::async_write(stream_, response_,
                          [self = shared_from_this(), keepAlive](beast::error_code ec, std::size_t) {
                              if (ec) {
                                  self->close();
                              } else if (keepAlive) {
                                  self->readRequest();
                              } else {
                                  self->linger();
                              }
                          });
    }

    // A page of the web build served from elsewhere may only read the answer when told so.
    void setCrossOriginFields(bool preflight, std::string_view methods) {
        const auto allowed = allowedOrigin(settings_.allowOrigins, origin_);
        if (allowed) {
            response_.set(http::field::access_control_allow_origin, *allowed);
        }
        if (!allowed || *allowed != "*") {
            response_.set(http::field::vary, "Origin");
        }
        if (preflight) {
            response_.set(http::field::access_control_allow_methods, methods);
            if (!requestHeaders_.empty()) {
                response_.set(http::field::access_control_allow_headers, requestHeaders_);
            }
            response_.set(http::field::access_control_max_age, "86400");
        }
    }

    void linger() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_after(kLingerTime);
        drainSome();
    }

    void drainSome() {
        stream_.async_read_some(net::buffer(drain_),
                                [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                    self->drained_ += n;
                                    if (ec || self->drained_ > kLingerBytes) {
                                        self->close();
                                    } else {
                                        self->drainSome();
                                    }
                                });
    }

    void close() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }

    beast::tcp_stream stream_;
    std::shared_ptr<Shared> shared_;
    const HttpSettings& settings_;
    beast::flat_buffer buffer_;
    net::steady_timer healthTimer_;
    bool awaitingHealth_ = false;
    std::optional<http::request_parser<http::empty_body>> parser_;
    std::optional<http::request_parser<http::string_body>> bodyParser_;
    std::optional<Routed> bodyRoute_;
    // The proven board's answers are never kept by a cache.
    bool noStore_ = false;
    http::response<http::string_body> response_;
    net::ip::address peer_;
    std::string client_;
    std::chrono::steady_clock::time_point started_;
    unsigned version_ = 11;
    bool keepAlive_ = false;
    bool reading_ = false;
    bool draining_ = false;
    std::string origin_;
    std::string requestHeaders_;
    std::array<char, 4096> drain_{};
    std::size_t drained_ = 0;
};

} // namespace

class HttpServer::Listener : public std::enable_shared_from_this<Listener> {
public:
    Listener(net::io_context& io, const tcp::endpoint& endpoint, BatchWriter& writer, HttpSettings settings)
        : io_(io), acceptor_(net::make_strand(io)), retry_(acceptor_.get_executor()),
          shared_(std::make_shared<Shared>(writer, std::move(settings))) {
        acceptor_.open(endpoint.protocol());
        acceptor_.set_option(net::socket_base::reuse_address(true));
        acceptor_.bind(endpoint);
        acceptor_.listen(net::socket_base::max_listen_connections);
    }

    tcp::endpoint localEndpoint() const { return acceptor_.local_endpoint(); }

    void accept() {
        acceptor_.async_accept(net::make_strand(io_),
                               [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
                                   self->onAccept(ec, std::move(socket));
                               });
    }

    void stop() {
        net::post(acceptor_.get_executor(), [self = shared_from_this()] {
            beast::error_code ignored;
            self->acceptor_.close(ignored);
            self->retry_.cancel();
        });
    }

    void drain(std::function<void()> done) {
        stop();
        std::vector<std::shared_ptr<Session>> open;
        {
            std::lock_guard lock(shared_->mutex);
            shared_->draining = true;
            shared_->whenDrained = std::move(done);
            for (const auto& weak : shared_->sessions) {
                if (auto session = weak.lock()) {
                    open.push_back(std::move(session));
                }
            }
            shared_->sessions.clear();
        }
        for (const auto& session : open) {
            session->drain();
        }
        open.clear();
        shared_->finishDrain();
    }

private:
    void onAccept(beast::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted || !acceptor_.is_open()) {
            return;
        }
        if (ec) {
            // Usually out of file descriptors: back off briefly instead of spinning.
            shared_->acceptFailures.say("accept failed: " + ec.message());
            retry_.expires_after(std::chrono::milliseconds(50));
            retry_.async_wait([self = shared_from_this()](beast::error_code waitError) {
                if (!waitError) {
                    self->accept();
                }
            });
            return;
        }
        beast::error_code ignored;
        const auto peer = socket.remote_endpoint(ignored).address();
        std::string client;
        if (!admit(peer, client)) {
            socket.close(ignored);
            accept();
            return;
        }
        socket.set_option(tcp::no_delay(true), ignored);
        shared_->live.fetch_add(1);
        auto session = std::make_shared<Session>(std::move(socket), shared_, peer, std::move(client));
        bool draining = false;
        {
            std::lock_guard lock(shared_->mutex);
            draining = shared_->draining;
            if (!draining) {
                if (shared_->sessions.size() >= shared_->pruneAt) {
                    std::erase_if(shared_->sessions, [](const auto& weak) { return weak.expired(); });
                    shared_->pruneAt = std::max<std::size_t>(1024, shared_->sessions.size() * 2);
                }
                shared_->sessions.push_back(session);
            }
        }
        session->start();
        if (draining) {
            session->drain();
            return;
        }
        accept();
    }

    // Whether a new connection may stay open; counts it for its client if so. A client may hold
    // at most maxClientConnections, and never as many as are left for everyone else, so however many
    // one address opens, others still get in; only maxConnections in all, so the service never runs
    // out of file descriptors. A trusted balancer speaks for many players and is only held to the
    // total.
    bool admit(const net::ip::address& peer, std::string& client) {
        const HttpSettings& settings = shared_->settings;
        const bool balancer = std::any_of(settings.trustedProxies.begin(), settings.trustedProxies.end(),
                                          [&](const AddressRange& r) { return r.contains(peer); });
        std::string key = balancer ? std::string() : clientKey(peer, settings.ipv6ClientPrefix);
        std::size_t held = 0;
        std::size_t live = 0;
        {
            std::lock_guard lock(shared_->mutex);
            live = shared_->live.load();
            const std::size_t left = settings.maxConnections > live ? settings.maxConnections - live : 0;
            bool allowed = left > 0;
            if (allowed && !key.empty() && settings.maxClientConnections > 0) {
                std::size_t& count = shared_->perClient[key];
                held = count;
                allowed = count < settings.maxClientConnections && count < left;
                if (allowed) {
                    ++count;
                } else if (count == 0) {
                    shared_->perClient.erase(key);
                }
            }
            if (allowed) {
                client = std::move(key);
                if (settings.maxClientConnections == 0) {
                    client.clear();
                }
                return true;
            }
        }
        if (settings.metrics) {
            settings.metrics->countConnectionRefused();
        }
        shared_->refusals.say("connection from " + (key.empty() ? peer.to_string() : key) +
                              " closed at once: it holds " + std::to_string(held) + ", the service " +
                              std::to_string(live) + " of " + std::to_string(settings.maxConnections));
        return false;
    }

    net::io_context& io_;
    tcp::acceptor acceptor_;
    net::steady_timer retry_;
    std::shared_ptr<Shared> shared_;
};

HttpServer::HttpServer(net::io_context& io, const tcp::endpoint& endpoint, BatchWriter& writer,
                       HttpSettings settings)
    : listener_(std::make_shared<Listener>(io, endpoint, writer, std::move(settings))) {}

HttpServer::~HttpServer() = default;

tcp::endpoint HttpServer::localEndpoint() const {
    return listener_->localEndpoint();
}

void HttpServer::start() {
    listener_->accept();
}

void HttpServer::stop() {
    listener_->stop();
}

void HttpServer::drain(std::function<void()> done) {
    listener_->drain(std::move(done));
}

} // namespace tolvex::scores
