#include "scores/server_options.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "scores/request_router.h"
#include "scores/score_store.h"

#ifndef TOLVEX_VERSION
#define TOLVEX_VERSION "unknown"
#endif

namespace tolvex::scores {

namespace {

template <typename Number> std::optional<Number> parseNumber(std::string_view text) {
    Number value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<ListenAddress> parseListenAddress(std::string_view text) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) {
        return std::nullopt;
    }
    std::string_view host = text.substr(0, colon);
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') {
            return std::nullopt;
        }
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string_view::npos) {
        return std::nullopt;
    }
    const auto port = parseNumber<std::uint16_t>(text.substr(colon + 1));
    if (!port) {
        return std::nullopt;
    }
    return ListenAddress{std::string(host), *port};
}

std::optional<std::filesystem::path> defaultDbPath(const char* xdgDataHome, const char* home) {
    if (xdgDataHome && *xdgDataHome && std::filesystem::path(xdgDataHome).is_absolute()) {
        return std::filesystem::path(xdgDataHome) / "tolvex" / "scores.db";
    }
    if (home && *home) {
        return std::filesystem::path(home) / ".local" / "share" / "tolvex" / "scores.db";
    }
    return std::nullopt;
}

OptionsResult parseOptions(std::span<const std::string_view> args) {
    ServerOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            continue;
        }
        if (arg == "--version") {
            options.version = true;
            continue;
        }
        if (arg == "--accept-unproven") {
            options.acceptUnproven = true;
            continue;
        }
        static constexpr std::array<std::string_view, 17> kWithValue = {
            "--proof-slack", "--verifiers",  "--verify-queue", "--ipv6-prefix", "--max-client-connections",
            "--listen",      "--db",         "--seed-players", "--threads",     "--allow-origin",
            "--rate-limit",  "--rate-burst", "--trust-proxy",  "--import",      "--remove",
            "--db-wait",     "--db-timeout"};
        if (std::find(kWithValue.begin(), kWithValue.end(), arg) == kWithValue.end()) {
            return {std::nullopt, "unknown option " + std::string(arg)};
        }
        if (i + 1 == args.size()) {
            return {std::nullopt, std::string(arg) + " needs a value"};
        }
        const std::string_view value = args[++i];
        if (arg == "--listen") {
            const auto address = parseListenAddress(value);
            if (!address) {
                return {std::nullopt, "--listen wants HOST:PORT, got " + std::string(value)};
            }
            options.listen = *address;
        } else if (arg == "--db") {
            if (value.empty()) {
                return {std::nullopt, "--db needs a path"};
            }
            options.db = std::string(value);
        } else if (arg == "--seed-players") {
            const auto count = parseNumber<std::int64_t>(value);
            if (!count || *count < 0) {
                return {std::nullopt, "--seed-players wants a count, got " + std::string(value)};
            }
            options.seedPlayers = *count;
        } else if (arg == "--allow-origin") {
            // Sent back in a header: only a plain origin, never anything that could end the line.
            if (!isOrigin(value)) {
                return {std::nullopt,
                        "--allow-origin wants * or scheme://host[:port], got " + std::string(value)};
            }
            options.allowOrigins.emplace_back(value);
        } else if (arg == "--rate-limit" || arg == "--rate-burst") {
            const auto rate = parseNumber<double>(value);
            const double least = arg == "--rate-limit" ? 0.0 : 1.0;
            if (!rate || !(*rate >= least) || *rate > 1e9) {
                return {std::nullopt, std::string(arg) + " wants a number of requests per second, got " +
                                          std::string(value)};
            }
            (arg == "--rate-limit" ? options.rateLimit : options.rateBurst.emplace()) = *rate;
        } else if (arg == "--trust-proxy") {
            const auto range = parseAddressRange(value);
            if (!range) {
                return {std::nullopt,
                        "--trust-proxy wants an address or ADDRESS/BITS, got " + std::string(value)};
            }
            options.trustProxies.push_back(*range);
        } else if (arg == "--db-wait" || arg == "--db-timeout") {
            const auto seconds = parseNumber<double>(value);
            const double least = arg == "--db-wait" ? 0.0 : 0.1;
            if (!seconds || !(*seconds >= least) || *seconds > 86'400) {
                return {std::nullopt, std::string(arg) + " wants seconds, got " + std::string(value)};
            }
            (arg == "--db-wait" ? options.dbWait : options.dbTimeout) =
                std::chrono::milliseconds(static_cast<std::int64_t>(*seconds * 1000));
        } else if (arg == "--ipv6-prefix") {
            const auto bits = parseNumber<unsigned>(value);
            if (!bits || *bits < 1 || *bits > 128) {
                return {std::nullopt, "--ipv6-prefix wants 1..128 bits, got " + std::string(value)};
            }
            options.ipv6Prefix = *bits;
        } else if (arg == "--max-client-connections") {
            const auto count = parseNumber<std::size_t>(value);
            if (!count || *count > 1'000'000) {
                return {std::nullopt, "--max-client-connections wants a count, got " + std::string(value)};
            }
            options.maxClientConnections = *count;
        } else if (arg == "--import") {
            options.importFile = std::filesystem::path(value);
        } else if (arg == "--remove") {
            if (value.empty()) {
                return {std::nullopt, "--remove needs a device id"};
            }
            options.removeDevice = std::string(value);
        } else if (arg == "--proof-slack") {
            const auto seconds = parseNumber<double>(value);
            if (!seconds || !(*seconds >= 0) || *seconds > 86'400) {
                return {std::nullopt, "--proof-slack wants seconds, got " + std::string(value)};
            }
            options.proofSlack = *seconds;
        } else if (arg == "--verifiers" || arg == "--verify-queue") {
            const auto count = parseNumber<std::size_t>(value);
            const std::size_t least = arg == "--verifiers" ? 1 : 0;
            if (!count || *count < least || *count > 4096) {
                return {std::nullopt, std::string(arg) + " wants a count, got " + std::string(value)};
            }
            (arg == "--verifiers" ? options.verifiers : options.verifyQueue) = *count;
        } else {
            const auto threads = parseNumber<unsigned>(value);
            if (!threads || *threads == 0 || *threads > 256) {
                return {std::nullopt, "--threads wants 1..256, got " + std::string(value)};
            }
            options.threads = *threads;
        }
    }
    if (options.importFile && !isPostgresUri(options.db)) {
        return {std::nullopt, "--import copies into PostgreSQL: give --db postgresql://..."};
    }
    if (options.allowOrigins.empty()) {
        options.allowOrigins.emplace_back("*");
    }
    return {options, {}};
}

std::string usage() {
    return "usage: tolvex-scores [OPTION]...\n"
           "  --listen HOST:PORT    where to accept the game's requests (default 127.0.0.1:8080; port 0: "
           "any)\n"
           "  --db PATH|URI         SQLite file (default $XDG_DATA_HOME/tolvex/scores.db or\n"
           "                        ~/.local/share/tolvex/scores.db), or postgresql://... shared by\n"
           "                        several instances\n"
           "  --db-wait SECONDS     how long to wait at start for a PostgreSQL not yet up (default 60)\n"
           "  --db-timeout SECONDS  longest wait on PostgreSQL for one connection or batch (default 3)\n"
           "  --threads N           network threads (default: cores, at most 4)\n"
           "  --allow-origin ORIGIN web pages of this origin may read the answers (default *: any);\n"
           "                        may be given several times\n"
           "  --rate-limit N        requests per second per client address (default 20; 0: no limit)\n"
           "  --rate-burst N        requests a client may send at once (default twice the rate)\n"
           "  --ipv6-prefix BITS    IPv6 clients are counted by this network prefix (default 64)\n"
           "  --max-client-connections N  connections one client may hold open (default 64; 0: no\n"
           "                        cap)\n"
           "  --trust-proxy ADDR    a load balancer (address or ADDRESS/BITS) whose X-Forwarded-For\n"
           "                        names the client; may be given several times\n"
           "  --accept-unproven     rank every score sent, as the board did before proofs (default:\n"
           "                        only a score a verified run of the device proves)\n"
           "  --verifiers N         threads replaying proofs (default: cores, at most 4)\n"
           "  --verify-queue N      proofs that may wait for a verifier; more are answered 503\n"
           "                        (default 64)\n"
           "  --proof-slack SECONDS how much sooner after its ticket than its run lasted a proof may\n"
           "                        still come (default 10; a run is never played faster than its clock)\n"
           "  --import FILE.db      copy every player of a SQLite file into the --db PostgreSQL and exit\n"
           "  --remove DEVICE       take a player off the board (by device id) and exit\n"
           "  --seed-players N      add N synthetic players seed-0..seed-(N-1) to the store and exit\n"
           "  --help                this text\n"
           "  --version             the version\n";
}

std::string versionText() {
    return std::string("tolvex-scores ") + TOLVEX_VERSION + "\n";
}

} // namespace tolvex::scores
