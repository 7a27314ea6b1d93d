#include "app/game.h"
#include "autoplay/autoplayer.h"
#include "platform/headless/headless.h"
#include "registry/scene_registry.h"
#include "replay/recorder.h"
#include "replay/replay_run.h"
#include "support/bench_support.h"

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

/// The whole game, headless, recording its runs in memory only, as `tolvex --autoplay` and
/// `tolvex --replay` have it.
class World {
public:
    explicit World(std::uint64_t seed)
        : dir_(std::filesystem::temp_directory_path() /
               ("tolvex-replay-bench-" + std::to_string(::getpid()) + "-" + std::to_string(seed))) {
        std::filesystem::create_directories(dir_);
        platform::PlatformSettings settings;
        settings.dataDir = dir_;
        settings.resourceDir = TOLVEX_SOURCE_RESOURCES;
        settings.seed = seed;
        settings.simulator = true;
        p_ = std::make_unique<platform::Platform>(settings, [this](platform::Platform& pl) {
            return platform::headless::makeBackend(pl, records_);
        });
        game_ = std::make_unique<app::Game>(*p_, app::Config{});
        registry::registerScenes(*game_);
        // Recorded in memory only: the benchmark stores nothing.
        game_->runJournal = std::make_unique<Recorder>(*game_, std::filesystem::path());
        game_->start();
        game_->prefs.holdSaves(true);
    }
    ~World() {
        game_.reset();
        p_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    platform::Platform& p() { return *p_; }
    app::Game& game() { return *game_; }
    Recorder& recorder() { return *recorderOf(*game_); }

private:
    std::filesystem::path dir_;
    platform::headless::Records records_;
    std::unique_ptr<platform::Platform> p_;
    std::unique_ptr<app::Game> game_;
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
