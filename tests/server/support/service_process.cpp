#include "support/service_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace tolvex::scores::testing {

ServiceProcess::ServiceProcess(const std::vector<std::string>& args)
    : ServiceProcess(TOLVEX_SCORES_BINARY, args) {}

ServiceProcess::ServiceProcess(const std::string& program, const std::vector<std::string>& args) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& a : argv) {
        raw.push_back(a.data());
    }
    raw.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    stdout_ = pipeFds[0];
}

ServiceProcess::~ServiceProcess() {
    killHard();
    ::close(stdout_);
}

std::uint16_t ServiceProcess::waitUntilListening(std::chrono::milliseconds deadline) {
    static constexpr std::string_view kMarker = "tolvex-scores listening on ";
    const auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        const std::size_t at = output_.find(kMarker);
        if (at != std::string::npos) {
            const std::size_t lineEnd = output_.find('\n', at);
            if (lineEnd != std::string::npos) {
                const std::string line = output_.substr(at + kMarker.size(), lineEnd - at - kMarker.size());
                return static_cast<std::uint16_t>(std::stoul(line.substr(line.rfind(':') + 1)));
            }
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return 0;
        }
        pollfd waitFor{stdout_, POLLIN, 0};
        const int ready = ::poll(&waitFor, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return 0;
        }
        char chunk[512];
        const ssize_t n = ::read(stdout_, chunk, sizeof chunk);
        if (n <= 0) {
            return 0;
        }
        output_.append(chunk, static_cast<std::size_t>(n));
    }
}

int ServiceProcess::waitForExit(std::chrono::milliseconds deadline) {
    if (pid_ < 0) {
        return -1;
    }
    // Reading stdout to its end is the deadline-bound wait: the pipe closes when the process exits.
    const auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return -1;
        }
        pollfd waitFor{stdout_, POLLIN, 0};
        const int ready = ::poll(&waitFor, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return -1;
        }
        char chunk[512];
        const ssize_t n = ::read(stdout_, chunk, sizeof chunk);
        if (n > 0) {
            output_.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        break;
    }
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) {
        return -1;
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ServiceProcess::killHard() {
    if (pid_ < 0) {
        return;
    }
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

void ServiceProcess::terminate() {
    if (pid_ >= 0) {
        ::kill(pid_, SIGTERM);
    }
}

} // namespace tolvex::scores::testing
