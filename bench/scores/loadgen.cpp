// The score benchmarks' one client: the same closed loop, the same players and the same latency
// measure for every setting, whether it speaks HTTP (tolvex-scores) or Redis' protocol (the anchor).
// Each connection is a thread that sends one finished run, waits for the whole answer, and sends the
// next; latency is send to last byte, uncorrected (the same for every setting).
//
// Usage: loadgen http|redis HOST:PORT[,HOST:PORT...] CONNECTIONS SECONDS PLAYERS NEW_PERCENT [SHA]
//        loadgen proven HOST:PORT[,HOST:PORT...] CONNECTIONS SECONDS TICKETS
// proven: each submission is a run as the proven board has it: POST /tickets, POST /runs with the
// record, then the GET; latency is the three together. TICKETS holds one ticket a line, "ID DEVICE
// SCORE RECORD-FILE", planted in the store with the record's seed (proven.sh); connection i takes
// lines i, i + CONNECTIONS, ... and stops when its share runs out.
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
#include <fstream>
#include <iterator>
#include <map>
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

struct ProvenRun {
    std::string ticket;
    std::string device;
    std::string score;
    std::string record;
};

struct Settings {
    bool redis = false;
    bool proven = false;
    std::vector<ProvenRun> runs;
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

// Sends one request and reads its whole answer; whether it was a 200.
bool exchange(int fd, const std::string& request, std::string& in, bool& broken) {
    char chunk[16384];
    if (!sendAll(fd, request)) {
        broken = true;
        return false;
    }
    std::size_t end = std::string::npos;
    while ((end = httpEnd(in)) == std::string::npos) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            broken = true;
            return false;
        }
        in.append(chunk, static_cast<std::size_t>(n));
    }
    const bool ok = in.compare(0, 12, "HTTP/1.1 200") == 0;
    in.erase(0, end);
    return ok;
}

void runProven(const Settings& s, const Target& target, std::size_t first, Clock::time_point until,
               Result& result) {
    const int fd = connectTo(target);
    std::string in;
    for (std::size_t i = first; i < s.runs.size() && Clock::now() < until;
         i += static_cast<std::size_t>(s.connections)) {
        const ProvenRun& run = s.runs[i];
        const std::string form = "deviceid=" + run.device + "&version=1.0.0";
        const std::string requests[] = {
            "POST /tickets HTTP/1.1\r\nHost: bench\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            "Content-Length: " +
                std::to_string(form.size()) + "\r\n\r\n" + form,
            "POST /runs?deviceid=" + run.device + "&ticket=" + run.ticket +
                "&version=1.0.0 HTTP/1.1\r\nHost: bench\r\nContent-Length: " +
                std::to_string(run.record.size()) + "\r\n\r\n" + run.record,
            "GET /Vendrakoli.aspx?application=tolvex&score=" + run.score + "&playername=Runner+" +
                run.device + "&deviceid=" + run.device +
                "&country=Norway&os=Android HTTP/1.1\r\nHost: bench\r\n\r\n"};
        const auto start = Clock::now();
        bool broken = false;
        bool ok = true;
        for (const std::string& request : requests) {
            ok = exchange(fd, request, in, broken) && ok;
            if (broken) {
                ++result.failures;
                ::close(fd);
                return;
            }
        }
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
        if (!ok) {
            ++result.failures;
        }
        result.micros.push_back(static_cast<std::uint32_t>(std::min<long long>(took, UINT32_MAX)));
    }
    ::close(fd);
}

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
    const bool proven = argc == 6 && std::strcmp(argv[1], "proven") == 0;
    if (!proven && (argc < 7 || (std::strcmp(argv[1], "http") != 0 && std::strcmp(argv[1], "redis") != 0) ||
                    (std::strcmp(argv[1], "redis") == 0 && argc < 8))) {
        std::fprintf(
            stderr, "usage: loadgen http|redis HOST:PORT[,HOST:PORT...] CONNECTIONS SECONDS PLAYERS "
                    "NEW_PERCENT [SHA]\n       loadgen proven HOST:PORT[,...] CONNECTIONS SECONDS TICKETS\n");
        return 2;
    }
    Settings s;
    s.redis = std::strcmp(argv[1], "redis") == 0;
    s.proven = proven;
    for (std::string list = argv[2]; !list.empty();) {
        const std::size_t comma = std::min(list.find(','), list.size());
        const std::string one = list.substr(0, comma);
        const std::size_t colon = one.rfind(':');
        s.targets.push_back(Target{one.substr(0, colon), std::atoi(one.c_str() + colon + 1)});
        list.erase(0, comma + 1);
    }
    s.connections = std::max(1, std::atoi(argv[3]));
    s.seconds = std::atof(argv[4]);
    if (s.proven) {
        std::map<std::string, std::string> records;
        std::ifstream tickets(argv[5]);
        ProvenRun run;
        std::string file;
        while (tickets >> run.ticket >> run.device >> run.score >> file) {
            auto& record = records[file];
            if (record.empty()) {
                std::ifstream in(file, std::ios::binary);
                record.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
            run.record = record;
            s.runs.push_back(run);
        }
    } else {
        s.players = std::max(1L, std::atol(argv[5]));
        s.newPercent = std::atoi(argv[6]);
    }
    if (s.redis) {
        s.sha = argv[7];
    }

    std::vector<Result> results(static_cast<std::size_t>(s.connections));
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    const auto until =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s.seconds));
    for (int i = 0; i < s.connections; ++i) {
        if (s.proven) {
            threads.emplace_back(runProven, std::cref(s), std::cref(s.targets[i % s.targets.size()]),
                                 static_cast<std::size_t>(i), until, std::ref(results[i]));
        } else {
            threads.emplace_back(runConnection, std::cref(s), std::cref(s.targets[i % s.targets.size()]),
                                 static_cast<unsigned>(i * 7919 + 1), until, std::ref(results[i]));
        }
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
