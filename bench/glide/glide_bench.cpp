// What drawing between the game's frames costs in a run at 600 units/s: the settling of what glides
// at each frame, placing every object drawn (at a frame, between = 1, against between two frames),
// and a whole run frame drawn by the software renderer on a 844x390 phone screen at pixel ratio 1,
// at a frame and between two. The run's own step is timed beside them, in the same process.

#include "platform/sdl/media.h"
#include "platform/sdl/renderer.h"
#include "support/run_world.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace tolvex {
namespace {

using bench::RunWorld;
using platform::DisplayObject;

double nowUs() {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

RunWorld::Options runOptions() {
    return {
        .seed = 7,
        .resources = TOLVEX_SOURCE_RESOURCES,
        .dataDir =
            std::filesystem::temp_directory_path() / ("tolvex-glide-bench-" + std::to_string(::getpid())),
        .fullSpeed = true,
        .nowUs = nowUs,
    };
}

// A run whose course fills the screen, at full speed.
struct GlidingRun {
    RunWorld world{runOptions()};
    GlidingRun() {
        for (int i = 0; i < 300; ++i) {
            world.tick();
        }
    }
};

// The run's own step, for the scale of the figures below.
void BM_RunStep(benchmark::State& state) {
    GlidingRun r;
    std::vector<double> us;
    for (auto _ : state) {
        r.world.tick();
        us.push_back(r.world.stepUs());
        state.SetIterationTime(us.back() / 1e6);
    }
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
}
BENCHMARK(BM_RunStep)->UseManualTime()->Iterations(3000)->Repetitions(5)->ReportAggregatesOnly();

// The per-frame settling: every gliding object remembers where the frame left it.
void BM_SettleGlides(benchmark::State& state) {
    GlidingRun r;
    auto& stage = r.world.platform().stage();
    for (auto _ : state) {
        benchmark::DoNotOptimize(platform::settleGlides(stage));
    }
    state.counters["objects"] = static_cast<double>(bench::countObjects(stage));
}
BENCHMARK(BM_SettleGlides)->Unit(benchmark::kMicrosecond);

// Placing every object drawn, as the renderer does, at a frame (arg 0: between = 1) and halfway
// between two (arg 1: between = 0.5).
void BM_PlaceEveryObjectDrawn(benchmark::State& state) {
    GlidingRun r;
    const float between = state.range(0) == 0 ? 1.0f : 0.5f;
    const auto& stage = r.world.platform().stage();
    for (auto _ : state) {
        float sum = 0;
        platform::forEachVisible(stage,
                                 [&](const DisplayObject& o) { sum += platform::worldBox(o, between).cx; });
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_PlaceEveryObjectDrawn)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A whole run frame drawn by the software renderer at 844x390, at a frame and halfway between two.
void BM_DrawRunFrame(benchmark::State& state) {
    GlidingRun r;
    const float between = state.range(0) == 0 ? 1.0f : 0.5f;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 844, 390, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* target = SDL_CreateSoftwareRenderer(surface);
    {
        auto& media = dynamic_cast<platform::sdl::MediaImages&>(r.world.platform().images());
        platform::sdl::Renderer renderer(target, media.media());
        const auto box = platform::sdl::letterbox(surface->w, surface->h);
        renderer.draw(r.world.platform(), box, between); // the first frame makes the textures
        for (auto _ : state) {
            renderer.draw(r.world.platform(), box, between);
            SDL_RenderFlush(target);
        }
    }
    SDL_DestroyRenderer(target);
    SDL_FreeSurface(surface);
}
BENCHMARK(BM_DrawRunFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(2);

} // namespace
} // namespace tolvex

BENCHMARK_MAIN();
