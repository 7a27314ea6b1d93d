#include "support/bench_support.h"
#include "support/run_world.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace tolvex::run {
namespace {

using bench::countObjects;
using bench::kHourFrames;
using bench::kMinuteFrames;
using bench::RunWorld;

/// The benchmarks' run: seeded, its data folder this process's own, the step timed by the steady clock.
RunWorld::Options runOptions(std::uint64_t seed, bool fullSpeed = false) {
    return {
        .seed = seed,
        .resources = TOLVEX_SOURCE_RESOURCES,
        .dataDir =
            std::filesystem::temp_directory_path() / ("tolvex-run-bench-" + std::to_string(::getpid())),
        .fullSpeed = fullSpeed,
        .nowUs =
            [] {
                return std::chrono::duration<double, std::micro>(
                           std::chrono::steady_clock::now().time_since_epoch())
                    .count();
            },
    };
}

// One `main_loop` at 600 units/s once the course fills the screen and the ground ahead.
void BM_MainLoopAtFullSpeed(benchmark::State& state) {
    RunWorld world(runOptions(7, true));
    for (int i = 0; i < 300; ++i) {
        world.tick();
    }
    std::vector<double> us;
    us.reserve(1 << 16);
    std::size_t objects = 0;
    for (auto _ : state) {
        world.tick();
        const double t = world.stepUs();
        state.SetIterationTime(t / 1e6);
        us.push_back(t);
        // The world layer: the one that holds the hero.
        objects = std::max(objects, world.worldObjects());
    }
    if (!world.running()) {
        state.SkipWithError("the run ended");
        return;
    }
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[us.size() * 99 / 100];
    state.counters["world_objects"] = static_cast<double>(objects);
    state.counters["grounds"] = static_cast<double>(world.run().course().grounds().size());
}
BENCHMARK(BM_MainLoopAtFullSpeed)->UseManualTime()->Iterations(20000)->Repetitions(5)->ReportAggregatesOnly();

// Whole headless frames (events, clock, timers, transitions, the step, animations, audio), no drawing.
void BM_HeadlessFrames(benchmark::State& state) {
    RunWorld world(runOptions(11));
    for (int i = 0; i < 300; ++i) {
        world.tick();
    }
    for (auto _ : state) {
        world.tick();
    }
    if (!world.running()) {
        state.SkipWithError("the run ended");
        return;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HeadlessFrames)->Iterations(30000)->Repetitions(5)->ReportAggregatesOnly();

// An hour of play: what is alive at any time stays bounded and the memory stays flat.
void BM_HourOfPlay(benchmark::State& state) {
    for (auto _ : state) {
        RunWorld world(runOptions(5));
        auto& p = world.platform();
        std::size_t maxObjects = 0, maxTimers = 0, maxTransitions = 0, maxFrames = 0;
        std::size_t minuteObjects = 0;
        double minuteRss = 0;
        for (int f = 1; f <= kHourFrames && world.running(); ++f) {
            world.tick();
            if (f % 300 == 0) {
                const std::size_t objects = countObjects(p.stage());
                maxObjects = std::max(maxObjects, objects);
                maxTimers = std::max(maxTimers, p.timers.size());
                maxTransitions = std::max(maxTransitions, p.transitions.size());
                maxFrames = std::max(maxFrames, p.frames.size());
                if (f == kMinuteFrames) {
                    minuteRss = bench::residentMiB();
                    minuteObjects = objects;
                }
            }
        }
        if (!world.running()) {
            state.SkipWithError("the run ended");
            return;
        }
        const double finalRss = bench::residentMiB();
        state.counters["rss_minute_MiB"] = minuteRss;
        state.counters["rss_final_MiB"] = finalRss;
        state.counters["rss_growth_MiB"] = finalRss - minuteRss;
        state.counters["objects_minute"] = static_cast<double>(minuteObjects);
        state.counters["objects_max"] = static_cast<double>(maxObjects);
        state.counters["objects_final"] = static_cast<double>(countObjects(p.stage()));
        state.counters["timers_max"] = static_cast<double>(maxTimers);
        state.counters["transitions_max"] = static_cast<double>(maxTransitions);
        state.counters["frame_listeners_max"] = static_cast<double>(maxFrames);
        state.counters["hero_x"] = world.run().hero().x;
    }
}
BENCHMARK(BM_HourOfPlay)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace tolvex::run

BENCHMARK_MAIN();
