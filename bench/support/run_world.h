#pragma once

#include "app/game.h"
#include "platform/headless/headless.h"
#include "registry/scene_registry.h"
#include "replay/recorder.h"
#include "run/run.h"
#include "run/run_test_api.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace tolvex::bench {

/// Every object below `g`, groups included.
inline std::size_t countObjects(const platform::Group& g) {
    std::size_t n = 0;
    for (const auto& c : g.children()) {
        ++n;
        if (c->kind() == platform::Kind::Group) {
            n += countObjects(static_cast<const platform::Group&>(*c));
        }
    }
    return n;
}

/// The whole game, headless, in a free run with a player that never loses: many lives, a held jump
/// every second and a half through the real touch path, and a lift back above level 1 whenever it has
/// dropped below level 8, so the run goes on for as long as a measure wants. The desktop's and the
/// page's benchmarks of the run share it, so that their figures measure the same situation.
class RunWorld {
public:
    struct Options {
        std::uint64_t seed = 7;
        /// Where the game's art and sound lie.
        std::filesystem::path resources;
        /// The data folder, made afresh and removed at the end.
        std::filesystem::path dataDir;
        /// Held at 600 units/s from the first step, instead of speeding up as in play.
        bool fullSpeed = false;
        /// The clock that times the run's own step, in microseconds.
        std::function<double()> nowUs;
    };

    explicit RunWorld(Options options) : o_(std::move(options)) {
        std::filesystem::create_directories(o_.dataDir);
        platform::PlatformSettings settings;
        settings.dataDir = o_.dataDir;
        settings.resourceDir = o_.resources;
        settings.seed = o_.seed;
        settings.reachabilityTimeout = std::chrono::milliseconds(100);
        p_ = std::make_unique<platform::Platform>(settings, [this](platform::Platform& pl) {
            return platform::headless::makeBackend(pl, records_);
        });
        app::Config config;
        config.reachabilityHost = "127.0.0.1";
        config.reachabilityPort = 1;
        game_ = std::make_unique<app::Game>(*p_, config);
        registry::registerScenes(*game_);
        // Recorded as the player's game is, so the step measured includes the recorder's share.
        replay::startRecording(*game_);
        game_->start();
        // Frame listeners run in the order they were added: this one just before the run's step,
        // the keeper just after it.
        p_->frames.add([this] { stepStart_ = o_.nowUs(); });
        p_->scenes().gotoScene("play");
        run_ = dynamic_cast<run::RunScene*>(p_->scenes().scene("play"));
        p_->frames.add([this] {
            stepUs_ = o_.nowUs() - stepStart_;
            keep();
        });
    }
    RunWorld(const RunWorld&) = delete;
    RunWorld& operator=(const RunWorld&) = delete;

    ~RunWorld() {
        game_.reset();
        p_.reset();
        std::error_code ec;
        std::filesystem::remove_all(o_.dataDir, ec);
    }

    void tick() { p_->tick(); }
    bool running() const { return run_ != nullptr && p_->scenes().current() == "play"; }
    /// How long the run's own step took in the last frame, in microseconds.
    double stepUs() const { return stepUs_; }
    platform::Platform& platform() { return *p_; }
    run::RunScene& run() { return *run_; }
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
        if (o_.fullSpeed) {
            pl.vx = run::kConst.maximum_speed;
            pl.ax = 0;
        }
        // A held jump every second and a half, touched in the open middle of the screen.
        const auto frame = p_->clock.frame();
        if (frame % 45 == 0) {
            p_->touch(platform::TouchPhase::Began, 200, 200);
        } else if (frame % 45 == 8) {
            p_->touch(platform::TouchPhase::Ended, 200, 200);
        }
    }

    Options o_;
    platform::headless::Records records_;
    std::unique_ptr<platform::Platform> p_;
    std::unique_ptr<app::Game> game_;
    run::RunScene* run_ = nullptr;
    double stepStart_ = 0;
    double stepUs_ = 0;
};

} // namespace tolvex::bench
