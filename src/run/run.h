#pragma once

#include "app/scenes.h"
#include "run/course.h"
#include "run/geometry.h"
#include "run/run_hud.h"
#include "run/run_labels.h"
#include "run/run_listeners.h"
#include "run/run_mode.h"
#include "run/run_parallax.h"
#include "run/run_sounds.h"
#include "run/tuning.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvex::run {

/// The run state: running (no value in the game's terms) or "pause".
enum class RunState { Running, Pause };

struct PowerUps {
    bool magnetOn = false;
    std::int64_t magnetInitialTime = 0;
    std::int64_t magnetCurrentTime = 0;
    bool shieldOn = false;
    std::int64_t shieldInitialTime = 0;
    std::int64_t shieldCurrentTime = 0;
};

/// The run, in either mode: the hero on its course under one per-frame step, the camera and the HUD.
/// The scene holds the run's own state and steps; the HUD, the floating labels, the parallax layers,
/// the sounds and what it listens to are small parts it holds.
class RunScene : public app::GameScene {
public:
    RunScene(app::Game& game, const RunMode& mode);

    void create(platform::Group& view) override;
    void exit() override;
    void destroy() override;
    void overlayEnded() override;
    nlohmann::json dumpRun() const override;

    // What the driver's dump, the recorder, the autoplayer and tests read of the run. Nothing outside
    // the run changes it but through the game's own doors: touches, keys, frames and scene changes.
    const RunMode& mode() const { return mode_; }
    RunState state() const { return state_; }
    bool ended() const { return ended_; }
    const Player& hero() const { return player_; }
    const PowerUps& powerUps() const { return powerUps_; }
    bool touched() const { return touched_; }
    double addmeters() const { return game.*mode_.addmeters; }
    const Course& course() const { return *course_; }
    /// The view's left edge in world units: the content area's.
    double viewLeft() const;
    /// The device screen's left edge in world units, the margin included.
    double screenLeft() const;

private:
    // Tests and benchmarks lay a course or keep the hero alive through it (run/run_test_api.h).
    friend class RunSceneTestApi;

    /// Keeps the run state to go back to, stops the run sound and the hero's animation.
    void pause_game();
    /// Back to the kept run state; harmless once the run has ended.
    void resume_game();
    /// The pause button, on release: pause and lay `diescreen` over the run.
    void bt_pause();
    /// The award, the clean-up and the mode's after-run scene, once per run.
    void end_game();
    void setinEndOfGame();
    /// Empties the course, stops the step, the touch control and the run sound.
    void clean_up();
    /// Power-up times, gift value, award global and the advertisement flag for a new run.
    void initVars2();
    bool testNetworkConnection();

    /// Moves and wraps the parallax layers.
    void updateBackgrounds(double speed);
    /// Moves the world layer to keep the hero in view (and wears the knock-back off).
    void placeCamera();

    // The hero and its controls.
    void set_player_state(HeroState s);
    void fall_down();
    void jump(HeroState s);
    void event_touch(const platform::TouchEvent& e);

    // The per-frame step and the once-a-second countdown.
    void main_loop();
    void checkMagnetShield();

    void createHero();
    platform::Sprite* currentSprite() const;
    CourseEvents courseEvents();
    void collect(BonusKind kind);
    void tellJournal(app::RunEndKind kind, std::int64_t award);

    const RunMode& mode_;

    RunState state_ = RunState::Running;
    RunState prev_state_ = RunState::Running;
    // The run ends once: by `end_game`, or abandoned when another scene replaces it.
    bool ended_ = false;
    bool abandoned_ = false;
    // Seeded when the run is created, so a run replays on its own whatever happened before it.
    platform::Random random_;
    // A watched run: no reachability test, no advertisements.
    bool offline_ = false;

    Player player_;
    std::optional<Course> course_;
    PowerUps powerUps_;
    std::int64_t giftCurrentValue_ = 0;
    bool touched_ = false;
    platform::Millis jump_start_time_{0};

    platform::GroupPtr globalGroup_, backgroundgroup_, localGroup_;
    RunParallax parallax_;
    RunHud hud_;
    RunLabels labels_;
    RunSounds sounds_;
    RunListeners listeners_;
    std::optional<platform::TimerId> countdown_, endTimer_;
};

} // namespace tolvex::run
