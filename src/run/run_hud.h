#pragma once

#include "app/game.h"
#include "app/music_toggle.h"
#include "run/course.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace tolvex::run {

/// The run's HUD in its own group: distance and lives, the power-ups' icons and seconds, the music
/// and pause buttons, kept whole on the screen shown.
class RunHud {
public:
    /// The rows of the power-ups' icons and seconds, top to bottom.
    enum class PowerUpRow { Magnet, Shield };

    explicit RunHud(app::Game& game) : game_(game), p_(game.platform) {}

    /// Builds it as the front layer of `parent`; the pause button calls `onPause` when a touch is
    /// let go over it.
    void build(platform::Group& parent, std::function<void()> onPause);
    /// Each step: the hero's lives and distance, and the controls placed again on a new screen.
    void update(const Player& hero);
    /// A power-up's row shows while it is on, with `seconds` written when at least 1 is left.
    void showPowerUp(PowerUpRow row, bool on, std::int64_t seconds);
    /// Whether a touch at (x, y) is the pause button's: the run takes no jump from it.
    bool pauseButtonAt(float x, float y) const;

private:
    /// Places the controls on the content area's edges for the screen shown now.
    void fitControls();

    app::Game& game_;
    platform::Platform& p_;
    platform::GroupPtr hud_;
    platform::ImagePtr pauseButton_, magnetIcon_, shieldIcon_;
    platform::TextPtr distanceText_, livesText_, magnetSeconds_, shieldSeconds_;
    std::optional<app::MusicToggle> music_;
    // The screen the controls were last placed for.
    std::optional<platform::ScreenArea> hudScreen_;
};

} // namespace tolvex::run
