#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace tolvex::testing {

struct BinaryRun {
    int status = -1;                   // exit status
    std::vector<nlohmann::json> dumps; // one per `dump` line on standard output
    std::string out;                   // standard output as written
    std::string err;                   // standard error
};

/// Path of a program built with the tests (e.g. "tolvex", "tolvex-scores").
std::filesystem::path builtProgram(const std::string& name);

/// Runs `tolvex --headless` with `args` on the script `script`, and collects what it printed.
/// `shellPrefix` is shell text run first, in the same shell (`ulimit -f 0;`, `HOME=/x`).
BinaryRun runHeadless(const std::string& script, const std::vector<std::string>& args,
                      const std::string& shellPrefix = "");

} // namespace tolvex::testing
