// A measure for the page's benchmark only: what drawing between the game's frames adds in the
// browser, in the same run as the page's step benchmark (the headless services, 600 units/s, the
// course on screen): the settling of what glides at each frame, and placing every object drawn at a
// frame against between two. The game never calls it.
#include "support/run_world.h"

#include <emscripten.h>

#include <algorithm>
#include <array>

namespace {

constexpr int kWarmFrames = 300;

// The browser's clock is coarse (up to 100 microseconds): each figure is one reading over many
// repeats of the same work.
template <typename Work> double meanUs(int repeats, Work work) {
    const double start = emscripten_get_now();
    for (int i = 0; i < repeats; ++i) {
        work();
    }
    return (emscripten_get_now() - start) * 1000.0 / repeats;
}

double seen[3] = {-1, -1, -1};

} // namespace

extern "C" {

/// Runs the measure with `repeats` of each piece in each of five rounds; read the figures with
/// `tolvex_bench_glide_seen`. False (0) if the run ended on the way.
EMSCRIPTEN_KEEPALIVE int tolvex_bench_glide(int repeats) {
    using namespace tolvex;
    bench::RunWorld world(
        {.seed = 7, .resources = "/", .dataDir = "/tmp/tolvex-glide-bench", .fullSpeed = true, .nowUs = [] {
             return emscripten_get_now() * 1000.0;
         }});
    for (int i = 0; i < kWarmFrames; ++i) {
        world.tick();
    }
    auto& stage = world.platform().stage();
    volatile float sink = 0;
    auto place = [&](float between) {
        float sum = 0;
        platform::forEachVisible(
            stage, [&](const platform::DisplayObject& o) { sum += platform::worldBox(o, between).cx; });
        sink = sum;
    };
    // Five rounds of the three, side by side; the median round of each.
    constexpr int kRounds = 5;
    std::array<std::array<double, kRounds>, 3> rounds{};
    for (int r = 0; r < kRounds; ++r) {
        rounds[0][r] = meanUs(repeats, [&] { sink = platform::settleGlides(stage) ? 1.0f : 0.0f; });
        rounds[1][r] = meanUs(repeats, [&] { place(1); });
        rounds[2][r] = meanUs(repeats, [&] { place(0.5f); });
    }
    for (std::size_t i = 0; i < rounds.size(); ++i) {
        std::sort(rounds[i].begin(), rounds[i].end());
        seen[i] = rounds[i][kRounds / 2];
    }
    return world.running() ? 1 : 0;
}

/// What the last `tolvex_bench_glide` measured, in microseconds: 0 the settling at a frame, 1 placing
/// every object drawn at a frame, 2 the same halfway between two frames.
EMSCRIPTEN_KEEPALIVE double tolvex_bench_glide_seen(int what) {
    return what >= 0 && what < 3 ? seen[what] : -1;
}

} // extern "C"
