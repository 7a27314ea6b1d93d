#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tolvex::platform {

class EventQueue;

/// The outcome of one HTTP request: a network failure (no connection, refused, time-out, bad
/// address), or a status and a body. Exactly one of these reaches the caller, on the game thread.
struct HttpResult {
    bool networkError = false;
    std::string error; // what went wrong, for the log, when networkError
    long status = 0;
    std::string body;
};

/// A request with a method, headers and a body (a POST), or a GET that may take a compressed answer.
struct HttpRequest {
    std::string method = "GET";
    std::string url;
    /// Sent as given, beside the Host line and the body's length.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    /// How long the whole request may take; zero: the client's own time-out.
    std::chrono::milliseconds timeout{0};
    /// The answer may come gzip-compressed; it is handed over uncompressed.
    bool acceptGzip = false;
};

/// Asynchronous HTTP.
class Http {
public:
    virtual ~Http() = default;
    /// Starts a GET of `url` with no body and no extra headers; `done` runs exactly once, later,
    /// on the game thread (from EventQueue::drain), never from inside this call. Requests still
    /// under way when the client is destroyed are dropped without calling `done`.
    virtual void get(const std::string& url, std::function<void(const HttpResult&)> done) = 0;
    /// Starts `request`; completes as `get` does.
    virtual void send(HttpRequest request, std::function<void(const HttpResult&)> done) = 0;
    /// Requests started whose completion has not yet been delivered.
    virtual std::size_t pending() const = 0;
};

/// libcurl on one worker thread; completions are posted to `queue`.
std::unique_ptr<Http> makeCurlHttp(EventQueue& queue,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(30));

/// One TCP connection attempt to host:port, closed at once on success. The whole attempt, name
/// resolution included, takes at most `timeout`; running out of time counts as unreachable.
bool probeTcp(const std::string& host, int port, std::chrono::milliseconds timeout);

} // namespace tolvex::platform
