#pragma once

#include "platform/engine/log.h"

#include <chrono>
#include <string>

namespace tolvex::platform {

/// Whether the score service's host answers, behind `Platform::reachable`: a TCP connection to
/// host:port within `timeout` (probeTcp, defined by the system's services). A change between
/// reachable and not is told to the player in plain words, once each way.
class Reachability {
public:
    Reachability(Log& log, std::chrono::milliseconds timeout) : log_(log), timeout_(timeout) {}
    bool reachable(const std::string& host, int port);

private:
    Log& log_;
    std::chrono::milliseconds timeout_;
    bool offline_ = false; // the last test failed
};

} // namespace tolvex::platform
