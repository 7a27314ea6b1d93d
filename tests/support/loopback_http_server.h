#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvex::testing {

/// A tiny HTTP/1.1 server on 127.0.0.1 for tests: one request per connection, served one after
/// another on its own thread.
class LoopbackHttpServer {
public:
    struct Response {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
        std::vector<std::pair<std::string, std::string>> headers; // extra ones, e.g. Location
    };
    /// What the server received: the request line's parts, the header lines as sent, the body.
    struct Request {
        std::string method;
        std::string target;
        std::string version;
        std::vector<std::string> headerLines;
        std::string body;
    };
    using Handler = std::function<Response(const std::string& requestTarget)>;

    explicit LoopbackHttpServer(Handler handler);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    /// When set before a request arrives, the server accepts and reads it but never answers,
    /// keeping the connection open until stop().
    void setNeverAnswer(bool never) { neverAnswer_ = never; }

    /// Listens on a free port and serves on a new thread. Throws when it cannot listen.
    void start();
    /// Stops serving and closes every connection; also done on destruction.
    void stop();
    int port() const { return port_; }
    std::string url(const std::string& target) const;

    /// Requests received so far (complete ones, answered or not).
    std::vector<Request> requests() const;
    /// Connections accepted so far.
    int accepted() const;

private:
    void serve();
    bool readRequest(int fd, Request& request);
    bool waitReadable(int fd);

    Handler handler_;
    std::atomic<bool> neverAnswer_ = false;
    int listenFd_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    int accepted_ = 0;
    std::vector<int> held_; // connections left unanswered
};

/// A loopback port with nothing listening: bound (so no one else gets it) but never listening, so
/// a connection is refused. Closed on destruction.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

/// A loopback port where a new connection never completes: it listens with its queue of waiting
/// connections already full and never accepts, so the kernel drops further attempts. This stands in
/// for an unreachable host without leaving the machine.
class StalledPort {
public:
    StalledPort();
    ~StalledPort();
    StalledPort(const StalledPort&) = delete;
    StalledPort& operator=(const StalledPort&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

} // namespace tolvex::testing
