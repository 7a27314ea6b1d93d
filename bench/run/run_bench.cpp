#include "app/game.h"
#include "platform/headless/headless.h"
#include "registry/scene_registry.h"
#include "run/run.h"
#include "run/run_test_api.h"
#include "support/bench_support.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

namespace tolvex::run {
namespace {

using Clock = std::chrono::steady_clock;

using bench::kHourFrames;
using bench::kMinuteFrames;

std::size_t countObjects(const platform::Group& g) {
    std::size_t n = 0;
    for (const auto& c : g.children()) {
        ++n;
        if (c->kind() == platform::Kind::Group) {
            n += countObjects(static_cast<const platform::Group&>(*c));
        }
    }
    return n;
}

/// The whole game, headless, in a free run with a player that never loses: many lives, a jump now
/// and then, and a lift back to the top whenever it has dropped low (so the run never ends).
class RunWorld {
public:
    explicit RunWorld(std::uint64_t seed, std::function<void(Player&)> everyStep = {})
        : dir_(std::filesystem::temp_directory_path() / ("tolvex-run-bench-" + std::to_string(::getpid()))),
          everyStep_(std::move(everyStep)) {
        std::filesystem::create_directories(dir_);
        platform::PlatformSettings settings;
        settings.dataDir = dir_;
        settings.resourceDir = TOLVEX_SOURCE_RESOURCES;
        settings.seed = seed;
        settings.reachabilityTimeout = std::chrono::milliseconds(100);
        p_ = std::make_unique<platform::Platform>(settings, [this](platform::Platform& pl) {
            return platform::headless::makeBackend(pl, records_);
        });
        app::Config config;
        config.reachabilityHost = "127.0.0.1";
        config.reachabilityPort = 1;
        game_ = std::make_unique<app::Game>(*p_, config);
        registry::registerScenes(*game_);
        game_->start();
        // Frame listeners run in the order they were added: this one just before the run's step,
        // the keeper just after it.
        p_->frames.add([this] { stepStart_ = Clock::now(); });
        p_->scenes().gotoScene("play");
        run_ = dynamic_cast<RunScene*>(p_->scenes().scene("play"));
        p_->frames.add([this] {
            stepTime_ = Clock::now() - stepStart_;
            keep();
        });
    }

    ~RunWorld() {
        game_.reset();
        p_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    void tick() { p_->tick(); }
    bool running() const { return p_->scenes().current() == "play"; }
    /// How long the run's own step took in the last frame.
    Clock::duration stepTime() const { return stepTime_; }
    platform::Platform& platform() { return *p_; }
    RunScene& run() { return *run_; }

private:
    void keep() {
        if (!running()) {
            return;
        }
        Player& pl = RunSceneTestApi(*run_).hero();
        pl.lives = std::max(pl.lives, 1000);
        if (pl.y > levelTop(8)) {
            pl.y = levelTop(1) - 100;
            pl.vy = 0;
        }
        if (everyStep_) {
            everyStep_(pl);
        }
        // A held jump every second and a half, touched in the open middle of the screen.
        const auto frame = p_->clock.frame();
        if (frame % 45 == 0) {
            p_->touch(platform::TouchPhase::Began, 200, 200);
        } else if (frame % 45 == 8) {
            p_->touch(platform::TouchPhase::Ended, 200, 200);
        }
    }

    std::filesystem::path dir_;
    std::function<void(Player&)> everyStep_;
    platform::headless::Records records_;
    std::unique_ptr<platform::Platform> p_;
    std::unique_ptr<app::Game> game_;
    RunScene* run_ = nullptr;
    Clock::time_point stepStart_{};
    Clock::duration stepTime_{};
};

// One `main_loop` at 600 units/s once the course fills the screen and the ground ahead.
void BM_MainLoopAtFullSpeed(benchmark::State& state) {
    RunWorld world(7, [](Player& pl) {
        pl.vx = kConst.maximum_speed;
        pl.ax = 0;
    });
    for (int i = 0; i < 300; ++i) {
        world.tick();
    }
    std::vector<double> us;
    us.reserve(1 << 16);
    std::size_t objects = 0;
    for (auto _ : state) {
        world.tick();
        const double t = std::chrono::duration<double, std::micro>(world.stepTime()).count();
        state.SetIterationTime(t / 1e6);
        us.push_back(t);
        // The world layer: the one that holds the hero.
        objects = std::max(objects, countObjects(*world.run().hero().view->parent()));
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
    RunWorld world(11);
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
        RunWorld world(5);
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
