#include "support/loopback_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace tolvex::testing {

namespace {

[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Binds a TCP socket to 127.0.0.1 on a free port.
int bindLoopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        fail("socket");
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        fail("bind");
    }
    port = ntohs(addr.sin_port);
    return fd;
}

const char* reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

void writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

std::string lowered(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return s;
}

} // namespace

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {}

LoopbackHttpServer::~LoopbackHttpServer() {
    stop();
}

std::string LoopbackHttpServer::url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(port_) + target;
}

void LoopbackHttpServer::start() {
    listenFd_ = bindLoopback(port_);
    if (::listen(listenFd_, 16) != 0) {
        fail("listen");
    }
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        fail("pipe");
    }
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    thread_ = std::thread([this] { serve(); });
}

void LoopbackHttpServer::stop() {
    if (thread_.joinable()) {
        const char byte = 0;
        while (::write(wakeWrite_, &byte, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    for (int* fd : {&listenFd_, &wakeRead_, &wakeWrite_}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
    std::lock_guard lock(mutex_);
    for (int fd : held_) {
        ::close(fd);
    }
    held_.clear();
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int LoopbackHttpServer::accepted() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

// Waits until `fd` has data; false once the server is told to stop.
bool LoopbackHttpServer::waitReadable(int fd) {
    for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        const int n = ::poll(p, 2, -1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 || (p[1].revents & POLLIN) != 0) {
            return false;
        }
        return true;
    }
}

bool LoopbackHttpServer::readRequest(int fd, Request& request) {
    std::string data;
    std::size_t headerEnd = std::string::npos;
    std::size_t contentLength = 0;
    char buf[4096];
    for (;;) {
        if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + contentLength) {
            break;
        }
        if (!waitReadable(fd)) {
            return false;
        }
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data.append(buf, static_cast<std::size_t>(n));
        if (headerEnd == std::string::npos && (headerEnd = data.find("\r\n\r\n")) != std::string::npos) {
            std::size_t pos = data.find("\r\n");
            const std::string line = data.substr(0, pos);
            const auto sp1 = line.find(' ');
            const auto sp2 = line.find(' ', sp1 + 1);
            if (sp1 == std::string::npos || sp2 == std::string::npos) {
                return false;
            }
            request.method = line.substr(0, sp1);
            request.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
            request.version = line.substr(sp2 + 1);
            while (pos < headerEnd) {
                const std::size_t next = data.find("\r\n", pos + 2);
                std::string header = data.substr(pos + 2, next - pos - 2);
                if (lowered(header).rfind("content-length:", 0) == 0) {
                    try {
                        contentLength = std::stoul(header.substr(15));
                    } catch (const std::exception&) {
                        return false;
                    }
                }
                request.headerLines.push_back(std::move(header));
                pos = next;
            }
        }
    }
    request.body = data.substr(headerEnd + 4, contentLength);
    return true;
}

void LoopbackHttpServer::serve() {
    for (;;) {
        if (!waitReadable(listenFd_)) {
            return;
        }
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        {
            std::lock_guard lock(mutex_);
            ++accepted_;
        }
        Request request;
        const bool complete = readRequest(fd, request);
        if (complete) {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        if (complete && neverAnswer_) {
            std::lock_guard lock(mutex_);
            held_.push_back(fd);
            continue;
        }
        if (complete) {
            Response r{404, "", "text/plain", {}};
            try {
                if (handler_) {
                    r = handler_(request.target);
                }
            } catch (const std::exception& e) {
                r = Response{500, e.what(), "text/plain", {}};
            }
            std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) + "\r\n";
            out += "Content-Type: " + r.contentType + "\r\n";
            out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
            for (const auto& [name, value] : r.headers) {
                out += name + ": " + value + "\r\n";
            }
            out += "Connection: close\r\n\r\n" + r.body;
            writeAll(fd, out);
        }
        ::close(fd);
    }
}

RefusingPort::RefusingPort() {
    fd_ = bindLoopback(port_);
}

RefusingPort::~RefusingPort() {
    ::close(fd_);
}

StalledPort::StalledPort() {
    fd_ = bindLoopback(port_);
    if (::listen(fd_, 0) != 0) {
        fail("listen");
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port_));
    // Connect until one no longer completes at once: from then on the queue is full.
    for (int i = 0; i < 64; ++i) {
        const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (c < 0) {
            fail("socket");
        }
        fillers_.push_back(c);
        if (::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            continue;
        }
        if (errno != EINPROGRESS) {
            fail("connect");
        }
        pollfd p{c, POLLOUT, 0};
        if (::poll(&p, 1, 100) == 0) {
            return; // this one hangs
        }
    }
    throw std::runtime_error("the listening queue never filled");
}

StalledPort::~StalledPort() {
    for (int c : fillers_) {
        ::close(c);
    }
    ::close(fd_);
}

} // namespace tolvex::testing
