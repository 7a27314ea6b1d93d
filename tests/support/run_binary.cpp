#include "support/run_binary.h"

#include "support/game_harness.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace tolvex::testing {

std::filesystem::path builtProgram(const std::string& name) {
    return std::filesystem::path(TOLVEX_TEST_BINARY_DIR) / "bin" / name;
}

namespace {

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

} // namespace

BinaryRun runHeadless(const std::string& script, const std::vector<std::string>& args,
                      const std::string& shellPrefix) {
    TempDir dir;
    const auto scriptFile = dir.path() / "script.txt";
    const auto errFile = dir.path() / "stderr.txt";
    std::ofstream(scriptFile) << script;
    // The reachability test stays on this machine (a closed loopback port): a test never reaches out
    // to the internet. The prefix or the arguments may name another.
    std::string cmd = "export TOLVEX_REACHABILITY=127.0.0.1:1; " + shellPrefix + " " +
                      quoted(builtProgram("tolvex").string()) + " --headless --script " +
                      quoted(scriptFile.string());
    for (const auto& a : args) {
        cmd += ' ';
        cmd += quoted(a);
    }
    cmd += " 2>";
    cmd += quoted(errFile.string());
    BinaryRun run;
    FILE* out = popen(cmd.c_str(), "r");
    if (out == nullptr) {
        return run;
    }
    std::string line;
    char buf[65536];
    while (fgets(buf, sizeof buf, out) != nullptr) {
        line += buf;
        run.out += buf;
        if (!line.empty() && line.back() == '\n') {
            run.dumps.push_back(nlohmann::json::parse(line, nullptr, false));
            line.clear();
        }
    }
    const int raw = pclose(out);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream err(errFile);
    std::stringstream ss;
    ss << err.rdbuf();
    run.err = ss.str();
    return run;
}

} // namespace tolvex::testing
