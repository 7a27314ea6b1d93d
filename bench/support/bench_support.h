#pragma once

#include <unistd.h>

#include <fstream>

namespace tolvex::bench {

// Frames in an hour of game time, and in its first minute: the long runs' lengths.
constexpr int kHourFrames = 108000;
constexpr int kMinuteFrames = 1800;

/// The process's resident memory in MiB, as the kernel counts it.
inline double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

} // namespace tolvex::bench
