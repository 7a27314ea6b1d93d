// A measure for the page's benchmark only: the run's step in the browser, set up as the desktop's
// benchmark of the run does it (the headless services, a run at full speed with the course on
// screen), so the two figures can be compared. The game never calls it.
#include "app/game.h"
#include "platform/headless/headless.h"
#include "registry/scene_registry.h"
#include "run/run.h"
#include "run/run_test_api.h"

#include <emscripten.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

namespace tolvex::platform::web {
namespace {

// Steps before the course fills the screen and the ground ahead.
constexpr int kWarmFrames = 300;

std::size_t countObjects(const Group& g) {
    std::size_t n = 0;
    for (const auto& c : g.children()) {
        ++n;
        if (c->kind() == Kind::Group) {
            n += countObjects(static_cast<const Group&>(*c));
        }
    }
    return n;
}

/// The whole game, headless, in a free run at 600 units/s with a player that never loses.
class StepWorld {
public:
    StepWorld() : dir_("/tmp/tolvex-step-bench") {
        std::filesystem::create_directories(dir_);
        PlatformSettings settings;
        settings.dataDir = dir_;
        // The page's art and sound lie at the root of its file system.
        settings.resourceDir = "/";
        settings.seed = 7;
        settings.reachabilityTimeout = std::chrono::milliseconds(100);
        p_ = std::make_unique<Platform>(settings,
                                        [this](Platform& pl) { return headless::makeBackend(pl, records_); });
        app::Config config;
        config.reachabilityHost = "127.0.0.1";
        config.reachabilityPort = 1;
        game_ = std::make_unique<app::Game>(*p_, config);
        registry::registerScenes(*game_);
        game_->start();
        // Frame listeners run in the order they were added: this one just before the run's step,
        // the keeper just after it.
        p_->frames.add([this] { stepStart_ = emscripten_get_now(); });
        p_->scenes().gotoScene("play");
        run_ = dynamic_cast<run::RunScene*>(p_->scenes().scene("play"));
        p_->frames.add([this] {
            stepMs_ = emscripten_get_now() - stepStart_;
            keep();
        });
    }

    ~StepWorld() {
        game_.reset();
        p_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    bool running() const { return run_ != nullptr && p_->scenes().current() == "play"; }
    void tick() { p_->tick(); }
    double stepMs() const { return stepMs_; }
    std::size_t grounds() const { return run_->course().grounds().size(); }
    /// What the world layer (the one that holds the hero) holds.
    std::size_t worldObjects() const { return countObjects(*run_->hero().view->parent()); }

private:
    void keep() {
        if (!running()) {
            return;
        }
        run::Player& pl = run::RunSceneTestApi(*run_).hero();
        pl.lives = std::max(pl.lives, 1000);
        if (pl.y > run::levelTop(8)) {
            pl.y = run::levelTop(1) - 100;
            pl.vy = 0;
        }
        pl.vx = run::kConst.maximum_speed;
        pl.ax = 0;
        // A held jump every second and a half, touched in the open middle of the screen.
        const auto frame = p_->clock.frame();
        if (frame % 45 == 0) {
            p_->touch(TouchPhase::Began, 200, 200);
        } else if (frame % 45 == 8) {
            p_->touch(TouchPhase::Ended, 200, 200);
        }
    }

    std::filesystem::path dir_;
    headless::Records records_;
    std::unique_ptr<Platform> p_;
    std::unique_ptr<app::Game> game_;
    run::RunScene* run_ = nullptr;
    double stepStart_ = 0;
    double stepMs_ = 0;
};

} // namespace
} // namespace tolvex::platform::web

namespace {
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
    tolvex::platform::web::StepWorld world;
    for (int i = 0; i < tolvex::platform::web::kWarmFrames; ++i) {
        world.tick();
    }
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(std::max(steps, 1)));
    double total = 0;
    lastWorldObjects = 0;
    for (int i = 0; i < steps; ++i) {
        world.tick();
        us.push_back(world.stepMs() * 1000.0);
        total += us.back();
        lastWorldObjects = std::max(lastWorldObjects, static_cast<double>(world.worldObjects()));
    }
    if (!world.running() || us.empty()) {
        return -1;
    }
    std::sort(us.begin(), us.end());
    lastMedianUs = us[us.size() / 2];
    lastGrounds = static_cast<double>(world.grounds());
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
