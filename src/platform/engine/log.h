#pragma once

#include <string>
#include <vector>

namespace tolvex::platform {

/// The debug console: every line is kept (the driver dumps them) and echoed to stderr when asked.
class Log {
public:
    explicit Log(bool echo = false) : echo_(echo) {}

    /// Appends one diagnostic line (the game's debug console, which the driver's dump shows).
    void line(std::string text);
    const std::vector<std::string>& lines() const { return lines_; }
    /// A notice for the player at the terminal, in plain words, kept apart from the diagnostics:
    /// echoed like them, but never one of `lines()`.
    void tell(std::string text);
    const std::vector<std::string>& told() const { return told_; }
    void setEcho(bool echo) { echo_ = echo; }

private:
    void echo(const std::string& text) const;

    bool echo_;
    std::vector<std::string> lines_;
    std::vector<std::string> told_;
};

} // namespace tolvex::platform
