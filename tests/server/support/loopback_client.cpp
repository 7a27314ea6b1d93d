#include "support/loopback_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <stdexcept>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http.hpp>

#include "competition/score_query.h"

namespace tolvex::scores::testing {

namespace http = boost::beast::http;

std::string gameTarget(const Submission& s) {
    return std::string(competition::kScorePage) + "?" +
           competition::score_query::join(
               {s.application, std::to_string(s.score), s.playerName, s.deviceId, s.country, s.os});
}

std::string getRequest(std::string_view target) {
    return "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

LoopbackClient::LoopbackClient(std::uint16_t port, const char* from) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        throw std::runtime_error("socket failed");
    }
    if (from) {
        // All of 127.0.0.0/8 is this machine: another address there is another client.
        sockaddr_in source{};
        source.sin_family = AF_INET;
        if (::inet_pton(AF_INET, from, &source.sin_addr) != 1 ||
            ::bind(fd_, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0) {
            ::close(fd_);
            throw std::runtime_error(std::string("cannot connect from ") + from);
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Loopback connects complete at once (or are refused at once), so a blocking connect is bounded.
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        throw std::runtime_error("connect to 127.0.0.1 failed");
    }
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

LoopbackClient::~LoopbackClient() {
    ::close(fd_);
}

void LoopbackClient::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error("send failed");
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool LoopbackClient::waitReadable(std::chrono::steady_clock::time_point until) {
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd waitFor{fd_, POLLIN, 0};
        const int ready = ::poll(&waitFor, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        return ready > 0;
    }
}

bool LoopbackClient::readMore(std::chrono::steady_clock::time_point until) {
    for (;;) {
        if (!waitReadable(until)) {
            return false;
        }
        char chunk[16384];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        pending_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
}

std::optional<HttpAnswer> LoopbackClient::receive(std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    http::response_parser<http::string_body> parser;
    parser.eager(true);
    for (;;) {
        if (!pending_.empty()) {
            boost::beast::error_code ec;
            const std::size_t used = parser.put(boost::asio::buffer(pending_), ec);
            pending_.erase(0, used);
            if (ec && ec != http::error::need_more) {
                return std::nullopt;
            }
            if (parser.is_done()) {
                const auto& message = parser.get();
                HttpAnswer answer;
                answer.status = message.result_int();
                answer.contentType = std::string(message[http::field::content_type]);
                answer.body = message.body();
                answer.keepAlive = message.keep_alive();
                for (const auto& field : message) {
                    std::string name(field.name_string());
                    for (char& c : name) {
                        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                    }
                    answer.headers[name] = std::string(field.value());
                }
                return answer;
            }
        }
        if (!readMore(until)) {
            return std::nullopt;
        }
    }
}

bool LoopbackClient::closedWithin(std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (!waitReadable(until)) {
            return false;
        }
        // Whatever still arrives is read and dropped until the end of the stream.
        char chunk[4096];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return true;
        }
    }
}

std::optional<HttpAnswer> LoopbackClient::get(std::string_view target) {
    send(getRequest(target));
    return receive();
}

} // namespace tolvex::scores::testing
