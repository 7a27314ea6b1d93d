#pragma once

#include "app/game.h"

#include <optional>

namespace tolvex::app {

/// A phone held upright shows the game as a thin strip: instead the game pauses (a run under its
/// pause overlay) and, over every screen, the village at night shows a phone turning on its side,
/// with the game's hero upright on it once it lies flat, and a line asking to turn it. Turning the
/// phone back takes the drawing away and leaves every screen as it was, a run still paused.
class PortraitHint {
public:
    explicit PortraitHint(Game& game);
    ~PortraitHint();
    PortraitHint(const PortraitHint&) = delete;
    PortraitHint& operator=(const PortraitHint&) = delete;

    /// The line under the drawing.
    static constexpr const char* kText = "Turn your phone to play";

private:
    void turned(bool upright);
    void show();
    void hide();
    // Turns the drawn phone by the clock: upright, turning, flat, and again.
    void animate();

    Game& game_;
    platform::ListenerId turnListener_;
    std::optional<platform::ListenerId> frameListener_;
    platform::GroupPtr shown_;
    platform::DisplayPtr phone_, hero_;
};

} // namespace tolvex::app
