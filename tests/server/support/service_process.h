#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvex::scores::testing {

// The real tolvex-scores binary in a child process, its stdout piped back to us.
class ServiceProcess {
public:
    explicit ServiceProcess(const std::vector<std::string>& args);
    // Another program in the same harness (a load balancer, say).
    ServiceProcess(const std::string& program, const std::vector<std::string>& args);
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    // Reads stdout until the "listening on HOST:PORT" line and returns the port; 0 if the process
    // exited or the deadline passed first.
    std::uint16_t waitUntilListening(std::chrono::milliseconds deadline = std::chrono::seconds(20));

    // Waits for the process to exit by itself; its exit code, or -1 on deadline or a signal.
    int waitForExit(std::chrono::milliseconds deadline = std::chrono::seconds(20));

    // SIGKILL: no chance to flush or close anything.
    void killHard();

    // SIGTERM: the service's clean stop.
    void terminate();

    const std::string& output() const { return output_; }

private:
    pid_t pid_ = -1;
    int stdout_ = -1;
    std::string output_;
};

} // namespace tolvex::scores::testing
