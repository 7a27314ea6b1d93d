#pragma once

#include "platform/engine/platform.h"

#include <SDL.h>

#include <map>

namespace tolvex::platform::sdl {

/// The screen `renderer` draws on: its pixels through the letterbox, and how many of them make one
/// of its window's points (the page's devicePixelRatio, a high-density display's factor).
ScreenArea screenOf(SDL_Renderer* renderer);

/// What the player asked of the window itself rather than of the game.
enum class WindowRequest { None, Quit, ToggleFullscreen };

/// Turns SDL's events into the platform's input: the mouse and fingers act as touch (in content
/// units through the letterbox), keys and text reach the platform, and game controllers join the
/// keyboard: the south button is the jump key (a touch anywhere, held for a higher jump), Start is
/// P. Controllers may come and go while the game runs. A window that loses its focus or goes out of
/// sight, and an application sent to the background, interrupt the game (`Platform::interrupt`).
class Input {
public:
    /// `window` and `renderer` may be null where no pointer event will come (tests).
    Input(Platform& platform, SDL_Window* window, SDL_Renderer* renderer);
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    WindowRequest handle(const SDL_Event& e);
    /// Controllers open now.
    std::size_t controllers() const { return controllers_.size(); }

private:
    void touchAt(TouchPhase phase, float px, float py);
    void mouse(TouchPhase phase, int x, int y);
    void fingerAt(TouchPhase phase, const SDL_TouchFingerEvent& f);
    WindowRequest key(const SDL_KeyboardEvent& k);
    void gameKey(const char* name, bool down);
    void controllerAdded(int deviceIndex);
    void controllerRemoved(SDL_JoystickID id);
    void controllerButton(const SDL_ControllerButtonEvent& b);

    Platform& platform_;
    SDL_Window* window_;
    SDL_Renderer* renderer_;
    SDL_FingerID finger_ = 0;
    bool fingerDown_ = false;
    bool escapePaused_ = false; // the Escape being held paused a run instead of closing
    struct Controller {
        SDL_GameController* pad = nullptr;
        bool southDown = false;
    };
    std::map<SDL_JoystickID, Controller> controllers_;
};

} // namespace tolvex::platform::sdl
