// The long kill loop: kills the saver with SIGKILL at random moments while it saves, thousands of
// times, and prints how many saves were acknowledged, how many restarts found the save under way,
// and how many found a store that was wrong or older than the last acknowledged save.
// Usage: store_kill_bench [KILLS] [SEED] [MAX_DELAY_US]     (defaults 2000, 1, 20000)
#include "support/store_kill.h"
#include "support/temp_dir.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const int kills = argc > 1 ? std::atoi(argv[1]) : 2000;
    const auto seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    const int maxDelay = argc > 3 ? std::atoi(argv[3]) : 20000;
    tolvex::testing::TempDir dir;
    const auto start = std::chrono::steady_clock::now();
    const auto r = tolvex::testing::runKillLoop(TOLVEX_STORE_SAVER, dir.path(), kills, seed, maxDelay);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("kills %d, acknowledged saves %lld, restarts with the save under way %d, invalid loads %d, "
                "acknowledged saves lost %d, %.1f s\n",
                r.kills, static_cast<long long>(r.acknowledged), r.inFlight, r.invalidLoads, r.lostSaves,
                seconds);
    for (const std::string& p : r.problems) {
        std::printf("  %s\n", p.c_str());
    }
    return r.invalidLoads == 0 && r.lostSaves == 0 && r.kills == kills ? 0 : 1;
}
