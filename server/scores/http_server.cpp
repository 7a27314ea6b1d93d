#include "scores/http_server.h"

#include <array>
#include <iostream>
#include <optional>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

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

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, BatchWriter& writer, std::shared_ptr<const HttpSettings> settings)
        : stream_(std::move(socket)), writer_(writer), settings_(std::move(settings)),
          buffer_(settings_->headerLimit + 4096) {}

    void start() {
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->readRequest(); });
    }

private:
    void readRequest() {
        parser_.emplace();
        origin_.clear();
        requestHeaders_.clear();
        parser_->header_limit(static_cast<std::uint32_t>(settings_->headerLimit));
        parser_->body_limit(0);
        stream_.expires_after(settings_->requestDeadline);
        http::async_read(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
    }

    void onRead(beast::error_code ec) {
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
        keepAlive_ = request.keep_alive();
        origin_ = std::string(request[http::field::origin]);
        requestHeaders_ = std::string(request[http::field::access_control_request_headers]);
        RequestHead head;
        head.method = request.method();
        head.target = std::string_view(request.target().data(), request.target().size());
        head.version = request.version();
        head.hostFields = request.count(http::field::host);
        head.transferEncoding = request.count(http::field::transfer_encoding) > 0;
        Routed routed = routeRequest(head);
        if (routed.route != Route::submit) {
            send(std::move(routed.reply));
            return;
        }
        writer_.submit(std::move(*routed.submission),
                       [self = shared_from_this(), executor = stream_.get_executor()](Outcome outcome) {
                           net::post(executor, [self, outcome = std::move(outcome)] {
                               self->send(replyForOutcome(outcome));
                           });
                       });
    }

    void send(Reply reply) {
        const bool keepAlive = keepAlive_ && !reply.close;
        response_ = {};
        response_.version(version_);
        response_.result(reply.status);
        response_.set(http::field::server, "tolvex-scores");
        if (!reply.preflight) {
            response_.set(http::field::content_type, reply.contentType);
        }
        if (reply.status == 405) {
            response_.set(http::field::allow, "GET, OPTIONS");
        }
        setCrossOriginFields(reply.preflight);
        response_.keep_alive(keepAlive);
        response_.body() = std::move(reply.body);
        response_.prepare_payload();
        stream_.expires_after(settings_->requestDeadline);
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
    void setCrossOriginFields(bool preflight) {
        const auto allowed = allowedOrigin(settings_->allowOrigins, origin_);
        if (allowed) {
            response_.set(http::field::access_control_allow_origin, *allowed);
        }
        if (!allowed || *allowed != "*") {
            response_.set(http::field::vary, "Origin");
        }
        if (preflight) {
            response_.set(http::field::access_control_allow_methods, "GET, OPTIONS");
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
    BatchWriter& writer_;
    std::shared_ptr<const HttpSettings> settings_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> parser_;
    http::response<http::string_body> response_;
    unsigned version_ = 11;
    std::string origin_;
    std::string requestHeaders_;
    bool keepAlive_ = false;
    std::array<char, 4096> drain_{};
    std::size_t drained_ = 0;
};

} // namespace

class HttpServer::Listener : public std::enable_shared_from_this<Listener> {
public:
    Listener(net::io_context& io, const tcp::endpoint& endpoint, BatchWriter& writer, HttpSettings settings)
        : io_(io), acceptor_(net::make_strand(io)), retry_(acceptor_.get_executor()), writer_(writer),
          settings_(std::make_shared<const HttpSettings>(std::move(settings))) {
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

private:
    void onAccept(beast::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted || !acceptor_.is_open()) {
            return;
        }
        if (ec) {
            // Usually out of file descriptors: back off briefly instead of spinning.
            std::cerr << "tolvex-scores: accept failed: " << ec.message() << std::endl;
            retry_.expires_after(std::chrono::milliseconds(50));
            retry_.async_wait([self = shared_from_this()](beast::error_code waitError) {
                if (!waitError) {
                    self->accept();
                }
            });
            return;
        }
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        std::make_shared<Session>(std::move(socket), writer_, settings_)->start();
        accept();
    }

    net::io_context& io_;
    tcp::acceptor acceptor_;
    net::steady_timer retry_;
    BatchWriter& writer_;
    std::shared_ptr<const HttpSettings> settings_;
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

} // namespace tolvex::scores
