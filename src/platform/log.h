#pragma once

#include <string>
#include <vector>

namespace tolvex::platform {

/// The debug console: every line is kept (the driver dumps them) and echoed to stderr when asked.
class Log {
public:
    explicit Log(bool echo = false) : echo_(echo) {}

    /// Appends one diagnostic line.
    void line(std::string text);
    const std::vector<std::string>& lines() const { return lines_; }
    void setEcho(bool echo) { echo_ = echo; }

private:
    bool echo_;
    std::vector<std::string> lines_;
};

} // namespace tolvex::platform
