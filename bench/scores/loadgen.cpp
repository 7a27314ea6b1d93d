// The score benchmarks' one client: the same closed loop, the same players and the same latency
// measure for every setting, whether it speaks HTTP (tolvex-scores) or Redis' protocol (the anchor).
// Each connection is a thread that sends one finished run, waits for the whole answer, and sends the
// next; latency is send to last byte, uncorrected (the same for every setting).
//
// Usage: loadgen http|redis HOST:PORT[,HOST:PORT...] CONNECTIONS SECONDS PLAYERS NEW_PERCENT [SHA]
// Connections are spread over the addresses in turn. Prints one line:
//   requests/s p50 p99 p99.9 max failures   (latencies in ms)
// http: GET /Vendrakoli.aspx as the game sends it; known phones are "seed-N" as --seed-players makes
// them. redis: EVALSHA SHA 2 board names DEVICE SCORE NAME (leaderboard.lua); known phones are
// "seed-%012d" as compare.sh seeds them. Scores run to twice the seeded range, as in submit.lua.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Target {
    std::string host;
    int port = 0;
};

struct Settings {
    bool redis = false;
    std::vector<Target> targets;
    int connections = 64;
    double seconds = 10;
    long players = 1'000'000;
    int newPercent = 10;
    std::string sha;
};

int connectTo(const Target& target) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(target.port));
    if (fd < 0 || ::inet_pton(AF_INET, target.host.c_str(), &address.sin_addr) != 1 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "loadgen: cannot connect to %s:%d\n", target.host.c_str(), target.port);
        std::exit(1);
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

bool sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Where one complete RESP value starting at `at` ends, or npos while it is incomplete.
std::size_t respEnd(const std::string& in, std::size_t at) {
    if (at >= in.size()) {
        return std::string::npos;
    }
    const std::size_t line = in.find("\r\n", at);
    if (line == std::string::npos) {
        return std::string::npos;
    }
    const char kind = in[at];
    if (kind == '+' || kind == '-' || kind == ':') {
        return line + 2;
    }
    const long count = std::strtol(in.c_str() + at + 1, nullptr, 10);
    if (kind == '$') {
        if (count < 0) {
            return line + 2;
        }
        const std::size_t end = line + 2 + static_cast<std::size_t>(count) + 2;
        return end <= in.size() ? end : std::string::npos;
    }
    std::size_t next = line + 2;
    for (long i = 0; i < count; ++i) {
        next = respEnd(in, next);
        if (next == std::string::npos) {
            return next;
        }
    }
    return next;
}

// Where the HTTP answer at the start of `in` ends (header and Content-Length body), or npos.
std::size_t httpEnd(const std::string& in) {
    const std::size_t header = in.find("\r\n\r\n");
    if (header == std::string::npos) {
        return std::string::npos;
    }
    std::size_t length = 0;
    const std::size_t field = in.find("Content-Length: ");
    if (field != std::string::npos && field < header) {
        length = std::strtoul(in.c_str() + field + 16, nullptr, 10);
    }
    const std::size_t end = header + 4 + length;
    return end <= in.size() ? end : std::string::npos;
}

std::string bulk(const std::string& value) {
    return "$" + std::to_string(value.size()) + "\r\n" + value + "\r\n";
}

struct Result {
    std::vector<std::uint32_t> micros;
    long failures = 0;
};

void runConnection(const Settings& s, const Target& target, unsigned seed, Clock::time_point until,
                   Result& result) {
    const int fd = connectTo(target);
    std::mt19937_64 random(seed);
    std::string in;
    char chunk[16384];
    while (Clock::now() < until) {
        std::string device;
        if (static_cast<int>(random() % 100) < s.newPercent) {
            char name[40];
            std::snprintf(name, sizeof name, "new-%016llx", static_cast<unsigned long long>(random()));
            device = name;
        } else {
            const long n = static_cast<long>(random() % static_cast<std::uint64_t>(s.players));
            char name[40];
            if (s.redis) {
                std::snprintf(name, sizeof name, "seed-%012ld", n);
            } else {
                std::snprintf(name, sizeof name, "seed-%ld", n);
            }
            device = name;
        }
        const std::string score = std::to_string(random() % 2'000'001);
        std::string request;
        if (s.redis) {
            request = "*8\r\n" + bulk("EVALSHA") + bulk(s.sha) + bulk("2") + bulk("board") + bulk("names") +
                      bulk(device) + bulk(score) + bulk("Runner " + device);
        } else {
            request = "GET /Vendrakoli.aspx?application=tolvex&score=" + score + "&playername=Runner+" +
                      device + "&deviceid=" + device +
                      "&country=Norway&os=Android HTTP/1.1\r\nHost: bench\r\n\r\n";
        }
        const auto start = Clock::now();
        if (!sendAll(fd, request)) {
            ++result.failures;
            break;
        }
        std::size_t end = std::string::npos;
        while ((end = s.redis ? respEnd(in, 0) : httpEnd(in)) == std::string::npos) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                ++result.failures;
                ::close(fd);
                return;
            }
            in.append(chunk, static_cast<std::size_t>(n));
        }
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
        const bool ok = s.redis ? in[0] != '-' : in.compare(0, 12, "HTTP/1.1 200") == 0;
        if (!ok) {
            ++result.failures;
        }
        result.micros.push_back(static_cast<std::uint32_t>(std::min<long long>(took, UINT32_MAX)));
        in.erase(0, end);
    }
    ::close(fd);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 7 || (std::strcmp(argv[1], "http") != 0 && std::strcmp(argv[1], "redis") != 0) ||
        (std::strcmp(argv[1], "redis") == 0 && argc < 8)) {
        std::fprintf(stderr, "usage: loadgen http|redis HOST:PORT[,HOST:PORT...] CONNECTIONS SECONDS PLAYERS "
                             "NEW_PERCENT [SHA]\n");
        return 2;
    }
    Settings s;
    s.redis = std::strcmp(argv[1], "redis") == 0;
    for (std::string list = argv[2]; !list.empty();) {
        const std::size_t comma = std::min(list.find(','), list.size());
        const std::string one = list.substr(0, comma);
        const std::size_t colon = one.rfind(':');
        s.targets.push_back(Target{one.substr(0, colon), std::atoi(one.c_str() + colon + 1)});
        list.erase(0, comma + 1);
    }
    s.connections = std::max(1, std::atoi(argv[3]));
    s.seconds = std::atof(argv[4]);
    s.players = std::max(1L, std::atol(argv[5]));
    s.newPercent = std::atoi(argv[6]);
    if (s.redis) {
        s.sha = argv[7];
    }

    std::vector<Result> results(static_cast<std::size_t>(s.connections));
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    const auto until =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s.seconds));
    for (int i = 0; i < s.connections; ++i) {
        threads.emplace_back(runConnection, std::cref(s), std::cref(s.targets[i % s.targets.size()]),
                             static_cast<unsigned>(i * 7919 + 1), until, std::ref(results[i]));
    }
    for (auto& t : threads) {
        t.join();
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<std::uint32_t> all;
    long failures = 0;
    for (const Result& r : results) {
        all.insert(all.end(), r.micros.begin(), r.micros.end());
        failures += r.failures;
    }
    if (all.empty()) {
        std::fprintf(stderr, "loadgen: no answers\n");
        return 1;
    }
    std::sort(all.begin(), all.end());
    const auto at = [&](double q) {
        return all[std::min(all.size() - 1, static_cast<std::size_t>(q * static_cast<double>(all.size())))] /
               1000.0;
    };
    std::printf("%.0f %.2f %.2f %.2f %.2f %ld\n", static_cast<double>(all.size()) / elapsed, at(0.5),
                at(0.99), at(0.999), all.back() / 1000.0, failures);
    return failures > 0 ? 1 : 0;
}
