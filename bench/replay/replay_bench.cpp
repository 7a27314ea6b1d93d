#include "app/game.h"
#include "autoplay/autoplayer.h"
#include "replay/recorder.h"
#include "replay/replay_run.h"
#include "support/bench_support.h"
#include "support/recording_world.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

namespace tolvex::replay {
namespace {

using bench::kHourFrames;
using bench::kMinuteFrames;
// The recorded run the replay benchmark plays: autoplayed for up to ten minutes.
constexpr int kRecordedFrames = 18000;

// The whole game, headless, recording in memory only.
struct World : bench::RecordingWorld {
    explicit World(std::uint64_t seed) : RecordingWorld("replay-bench", seed) {}
};

// A long run to replay: the autoplayer's first run of seed 3, ten minutes at most.
const RunRecord& longRun() {
    static const RunRecord record = [] {
        World w(3);
        autoplay::Autoplayer player(w.p(), {.scene = "play", .framesBetweenRuns = 1});
        while (!w.recorder().running()) {
            w.p().tick();
        }
        for (int i = 0; i < kRecordedFrames && w.recorder().running(); ++i) {
            w.p().tick();
        }
        return *w.recorder().snapshot();
    }();
    return record;
}

// Replay speed: the recorded run played again headless from its start to its recorded end.
void BM_ReplayFrames(benchmark::State& state) {
    const RunRecord& record = longRun();
    const auto frames = record.end.frame - record.start.frame;
    for (auto _ : state) {
        // A fresh session of another seed each time; only the replay itself is timed.
        World w(99);
        const auto start = std::chrono::steady_clock::now();
        ReplayRun replay(w.game(), w.recorder(), record);
        while (replay.outcome() == ReplayRun::Outcome::Playing) {
            w.p().tick();
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (replay.outcome() != ReplayRun::Outcome::Matched) {
            state.SkipWithError(replay.difference().c_str());
        }
    }
    state.counters["frames_per_s"] = benchmark::Counter(
        static_cast<double>(frames) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["inputs"] = static_cast<double>(record.inputs.size());
}
BENCHMARK(BM_ReplayFrames)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond);

// The soak: an hour of game time of autoplayed free runs, one after another. Resident memory after
// the first minute and its largest growth over the rest of the hour.
void BM_AutoplaySoak(benchmark::State& state) {
    for (auto _ : state) {
        World w(static_cast<std::uint64_t>(state.range(0)));
        autoplay::Autoplayer player(w.p(), {.scene = "play", .framesBetweenRuns = 30});
        double afterMinute = 0, growth = 0;
        for (int f = 1; f <= kHourFrames; ++f) {
            w.p().tick();
            if (f == kMinuteFrames) {
                afterMinute = bench::residentMiB();
            } else if (f > kMinuteFrames && f % 300 == 0) {
                growth = std::max(growth, bench::residentMiB() - afterMinute);
            }
        }
        state.counters["runs"] = player.runs();
        state.counters["rss_after_minute_MiB"] = afterMinute;
        state.counters["rss_growth_MiB"] = growth;
    }
}
BENCHMARK(BM_AutoplaySoak)->DenseRange(1, 10)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace tolvex::replay

BENCHMARK_MAIN();
