/*
 * Tests whether a TCP connection to a host and port can be made within a time limit, sending no
 * data. probeTcp() fixes one deadline, resolve() turns the name into a list of addresses, and
 * connectOne() tries them in order until one connects. The lookup runs on a separate thread
 * because getaddrinfo takes no time limit.
 */
#include "platform/engine/net.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace tolvex::platform {

namespace {

using Clock = std::chrono::steady_clock;

struct AddrInfoDeleter {
    void operator()(addrinfo* a) const { ::freeaddrinfo(a); }
};
using AddrList = std::unique_ptr<addrinfo, AddrInfoDeleter>;

// Shared between the prober and the thread that resolves the name: whichever finishes last frees it,
// so a resolver still running after the prober gave up only writes into this.
struct Resolution {
    std::mutex mutex;
    std::condition_variable done;
    // Tells a lookup that ended without a result from one still running; both have an empty
    // result.
    bool finished = false;
    AddrList result;
};

addrinfo hintsFor(int flags) {
    addrinfo hints{};
    // One socket type, so that an address is not listed again for each type.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    return hints;
}

AddrList resolve(const std::string& host, const std::string& port, Clock::time_point deadline) {
    // A numeric address needs no lookup, so no thread.
    addrinfo* list = nullptr;
    const addrinfo numeric = hintsFor(AI_NUMERICHOST | AI_NUMERICSERV);
    if (::getaddrinfo(host.c_str(), port.c_str(), &numeric, &list) == 0) {
        return AddrList(list);
    }

    auto state = std::make_shared<Resolution>();
    try {
        // The host and port are copied into the thread, which may outlive the caller's strings.
        std::thread([state, host, port] {
            addrinfo* found = nullptr;
            const addrinfo hints = hintsFor(AI_ADDRCONFIG | AI_NUMERICSERV);
            // The lookup runs before the mutex is taken, so the waiting side can give up at its
            // deadline.
            AddrList owned(::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) == 0 ? found : nullptr);
            std::lock_guard lock(state->mutex);
            state->result = std::move(owned);
            state->finished = true;
            state->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }

    std::unique_lock lock(state->mutex);
    if (!state->done.wait_until(lock, deadline, [&] { return state->finished; })) {
        return nullptr; // too slow: the thread finishes on its own and frees what it found
    }
    return std::move(state->result);
}

int remainingMs(Clock::time_point deadline) {
    // Rounded up, so that 0.4 ms left gives a wait of 1 and 0 means the deadline has really
    // passed.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool connectOne(const addrinfo& a, Clock::time_point deadline) {
    const int fd = ::socket(a.ai_family, a.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.ai_protocol);
    if (fd < 0) {
        return false;
    }
    // The socket does not block, so connect() usually returns at once with EINPROGRESS and the
    // outcome is awaited with poll().
    bool connected = ::connect(fd, a.ai_addr, a.ai_addrlen) == 0;
    if (!connected && errno == EINPROGRESS) {
        for (;;) {
            const int wait = remainingMs(deadline);
            if (wait == 0) {
                break;
            }
            pollfd p{fd, POLLOUT, 0};
            const int n = ::poll(&p, 1, wait);
            if (n < 0 && errno == EINTR) {
                // A signal cut the wait short; the next round works out the time left afresh.
                continue;
            }
            if (n == 1) {
                int err = 0;
                socklen_t len = sizeof err;
                // A socket becomes ready when connecting fails as well as when it succeeds;
                // SO_ERROR tells which.
                connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
            }
            break;
        }
    }
    ::close(fd);
    return connected;
}

} // namespace

bool probeTcp(const std::string& host, int port, std::chrono::milliseconds timeout) {
    if (port < 1 || port > 65535 || timeout.count() <= 0 || host.empty()) {
        return false;
    }
    // One deadline covers the lookup and all addresses together: with 2000 ms and a lookup of 300,
    // the addresses share about 1700.
    const auto deadline = Clock::now() + timeout;
    const AddrList list = resolve(host, std::to_string(port), deadline);
    for (const addrinfo* a = list.get(); a != nullptr && Clock::now() < deadline; a = a->ai_next) {
        if (connectOne(*a, deadline)) {
            return true;
        }
    }
    return false;
}

} // namespace tolvex::platform
