// A measure for the page's benchmark only: the run's step in the browser, set up as the desktop's
// benchmark of the run does it (the headless services, a run at full speed with the course on
// screen), so the two figures can be compared. The game never calls it.
#include "support/run_world.h"

#include <emscripten.h>

#include <algorithm>
#include <vector>

namespace {

// Steps before the course fills the screen and the ground ahead.
constexpr int kWarmFrames = 300;

// What the last measure saw besides its mean: the median single step (the browser's clock is coarse,
// up to 100 microseconds, next to one step, so that median is mostly the clock's grain and the mean
// is the figure), the course's grounds and the most objects in the world layer, to show the page
// ran the same situation as the desktop.
double lastMedianUs = -1;
double lastGrounds = 0;
double lastWorldObjects = 0;
} // namespace

extern "C" {

/// The mean of `steps` run steps at full speed, in microseconds; -1 if the run ended on the way.
EMSCRIPTEN_KEEPALIVE double tolvex_bench_step(int steps) {
    // The page's art and sound lie at the root of its file system; its clock counts milliseconds.
    tolvex::bench::RunWorld world(
        {.seed = 7, .resources = "/", .dataDir = "/tmp/tolvex-step-bench", .fullSpeed = true, .nowUs = [] {
             return emscripten_get_now() * 1000.0;
         }});
    for (int i = 0; i < kWarmFrames; ++i) {
        world.tick();
    }
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(std::max(steps, 1)));
    double total = 0;
    lastWorldObjects = 0;
    for (int i = 0; i < steps; ++i) {
        world.tick();
        us.push_back(world.stepUs());
        total += us.back();
        lastWorldObjects = std::max(lastWorldObjects, static_cast<double>(world.worldObjects()));
    }
    if (!world.running() || us.empty()) {
        return -1;
    }
    std::sort(us.begin(), us.end());
    lastMedianUs = us[us.size() / 2];
    lastGrounds = static_cast<double>(world.run().course().grounds().size());
    return total / static_cast<double>(us.size());
}

/// What the last `tolvex_bench_step` saw: 0 its median single step in microseconds, 1 the course's
/// grounds, 2 the most objects in the world layer.
EMSCRIPTEN_KEEPALIVE double tolvex_bench_step_seen(int what) {
    switch (what) {
    case 0:
        return lastMedianUs;
    case 1:
        return lastGrounds;
    case 2:
        return lastWorldObjects;
    default:
        return -1;
    }
}

} // extern "C"
