#pragma once

#include "platform/platform.h"

#include <SDL.h>

namespace tolvex::platform::sdl {

/// SDL's input events as the game hears them: the mouse and one finger as touch, in content units
/// of the letterboxed picture; space, up and P as game keys; typing, backspace and return for the
/// focused text field. Shared by the desktop window and the web page.
struct Input {
    Platform& platform;
    SDL_Window* window;
    SDL_Renderer* renderer;
    SDL_FingerID finger = 0;
    bool fingerDown = false;

    /// Window points (mouse) or a fraction of the window (fingers) to content units.
    void touchAt(TouchPhase phase, float px, float py);
    void mouse(TouchPhase phase, int x, int y);
    void fingerAt(TouchPhase phase, const SDL_TouchFingerEvent& f);

    /// Returns false when the player asked to leave.
    bool handle(const SDL_Event& e);
    bool key(const SDL_KeyboardEvent& k);
};

} // namespace tolvex::platform::sdl
