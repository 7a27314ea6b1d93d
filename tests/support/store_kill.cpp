#include "support/store_kill.h"

#include "platform/engine/log.h"
#include "platform/engine/store.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

namespace tolvex::testing {

namespace fs = std::filesystem;

nlohmann::json saveContent(std::int64_t n) {
    return {{"stagesLocked", nlohmann::json::array()},
            {"totalcoins", n},
            {"magnetvalue", n % 6 + 1},
            {"giftValue", n / 6 % 6 + 1},
            {"shieldValue", n / 36 % 6 + 1},
            {"username", "player " + std::to_string(n)},
            {"usercountry", "land " + std::to_string(n)}};
}

std::optional<std::int64_t> saveNumberOf(const nlohmann::json& content) {
    const auto coins = content.find("totalcoins");
    if (coins == content.end() || !coins->is_number_integer()) {
        return std::nullopt;
    }
    const auto n = coins->get<std::int64_t>();
    return content == saveContent(n) ? std::optional<std::int64_t>(n) : std::nullopt;
}

namespace {

// Starts the saver with its standard output on a pipe; returns its pid, or -1.
pid_t startSaver(const fs::path& saver, const fs::path& dir, int& readEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::execl(saver.c_str(), saver.c_str(), dir.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    readEnd = fds[0];
    if (pid < 0) {
        ::close(fds[0]);
    }
    return pid;
}

std::string readAll(int fd) {
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            text.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            return text;
        }
    }
}

// Reads until `lines` whole lines have come (or the writer is gone).
std::string readLines(int fd, int lines) {
    std::string text;
    char c = 0;
    while (lines > 0) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n == 1) {
            text += c;
            lines -= c == '\n' ? 1 : 0;
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    return text;
}

} // namespace

KillLoopResult runKillLoop(const fs::path& saver, const fs::path& dir, int kills, std::uint64_t seed,
                           int maxDelayMicroseconds, int savers) {
    KillLoopResult result;
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<int> delay(0, maxDelayMicroseconds);
    std::uniform_int_distribution<int> afterSaves(0, 2);
    const auto problem = [&](const std::string& what) {
        if (result.problems.size() < 5) {
            result.problems.push_back("kill " + std::to_string(result.kills) + ": " + what);
        }
    };
    std::int64_t stored = 0; // the save the store holds; none yet
    for (int k = 0; k < kills; ++k) {
        std::vector<int> outs(static_cast<std::size_t>(savers), -1);
        std::vector<pid_t> pids;
        for (int& out : outs) {
            pids.push_back(startSaver(saver, dir, out));
            if (pids.back() < 0) {
                problem("cannot start " + saver.string());
                return result;
            }
        }
        // Up to a few finished saves first, so every round moves on however slow the machine is; then
        // a random moment, which falls in the start-up load or anywhere in a later save. A saver
        // refused the folder (another holds it) ends at once, and its pipe with it.
        const int waitFor = afterSaves(random);
        std::vector<std::string> acks;
        for (const int out : outs) {
            acks.push_back(readLines(out, waitFor));
        }
        ::usleep(static_cast<useconds_t>(delay(random)));
        for (const pid_t pid : pids) {
            ::kill(pid, SIGKILL);
        }
        int saving = 0;
        std::string allAcks;
        for (std::size_t i = 0; i < pids.size(); ++i) {
            acks[i] += readAll(outs[i]);
            ::close(outs[i]);
            int status = 0;
            ::waitpid(pids[i], &status, 0);
            saving += acks[i].empty() ? 0 : 1;
            allAcks += acks[i];
            const bool refused =
                savers > 1 && WIFEXITED(status) && WEXITSTATUS(status) == 1 && acks[i].empty();
            if (!WIFSIGNALED(status) && !refused) {
                problem("the saver ended by itself (status " + std::to_string(status) + ")");
            }
        }
        ++result.kills;
        if (saving > 1) {
            problem("two savers saved in one round: " + allAcks);
        }
        const std::string& acksText = allAcks;
        std::int64_t acknowledged = stored;
        std::istringstream lines(acksText);
        for (std::int64_t n = 0; lines >> n;) {
            acknowledged = std::max(acknowledged, n);
            ++result.acknowledged;
        }

        platform::Log log;
        platform::KeyValueStore store(dir, "preferences", log);
        store.load();
        const auto n = saveNumberOf(store.content());
        if (!n && !(stored == 0 && acknowledged == 0 && store.content().empty())) {
            ++result.invalidLoads;
            problem("the store holds none of the saves: " + store.content().dump());
        } else if (n && *n < acknowledged) {
            ++result.lostSaves;
            problem("save " + std::to_string(acknowledged) + " was acknowledged, the store holds " +
                    std::to_string(*n));
        } else if (n && *n > acknowledged + 1) {
            ++result.invalidLoads;
            problem("the store holds save " + std::to_string(*n) + ", beyond the one under way");
        } else if (n && *n == acknowledged + 1) {
            ++result.inFlight;
        }
        if (n) {
            stored = *n;
        }
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().filename().string().find(".bad-") != std::string::npos) {
                ++result.invalidLoads;
                problem("a file was taken for damaged: " + it->path().filename().string());
                fs::remove(it->path(), ec);
            }
        }
        if (fs::exists(dir / "preferences.json.bak")) {
            std::stringstream copy;
            copy << std::ifstream(dir / "preferences.json.bak", std::ios::binary).rdbuf();
            const auto decoded = platform::KeyValueStore::decode(copy.str());
            if (!decoded.content || !saveNumberOf(*decoded.content)) {
                ++result.invalidLoads;
                problem("the copy is not whole: " + decoded.problem);
            }
        }
    }
    return result;
}

} // namespace tolvex::testing
