#pragma once

#include "app/game.h"
#include "platform/engine/display.h"

namespace tolvex::app {

/// The background-music button: 30 x 30 at (480, 30) of its screen, showing what a tap will do.
/// A tap swaps it for a new button at the same place, added front-most, and turns the music off
/// (stopping every sound) or on (the theme again from its beginning).
class MusicToggle {
public:
    /// Adds the button to `parent` and applies the entry rule: with the music off, every sound
    /// playing now is stopped.
    MusicToggle(Game& game, platform::Group& parent, float x = 480, float y = 30);
    /// The button may outlive its screen's code for a moment (a screen fading out): it then
    /// answers no more taps.
    ~MusicToggle();
    MusicToggle(const MusicToggle&) = delete;
    MusicToggle& operator=(const MusicToggle&) = delete;

    /// Brings the button in front of everything drawn so far.
    void toFront();
    /// Places the button again for the screen shown now: at its own place, or inward just enough
    /// to show whole on a screen with too little margin beside the content area.
    void fitScreen();
    /// From now on the button answers no tap (its screen is about to be rebuilt).
    void ignoreTaps() { btnSound_->onTap = nullptr; }

private:
    void make(float x, float y);
    void tapped();

    Game& game_;
    platform::Group& parent_;
    platform::ImagePtr btnSound_;
    // Where the layout puts the button; it is shown there when the screen has room.
    float layoutX_ = 0;
};

} // namespace tolvex::app
