#include "platform/sdl/input.h"

#include "platform/sdl/renderer.h"

#include <algorithm>

namespace tolvex::platform::sdl {

ScreenArea screenOf(SDL_Renderer* renderer) {
    int ow = 1, oh = 1, ww = 0, wh = 0;
    SDL_GetRendererOutputSize(renderer, &ow, &oh);
    if (SDL_Window* window = SDL_RenderGetWindow(renderer)) {
        SDL_GetWindowSize(window, &ww, &wh);
    }
    const float perPoint = ww > 0 ? static_cast<float>(ow) / static_cast<float>(ww) : 1.0f;
    return screenAreaOf(ow, oh, perPoint);
}

Input::Input(Platform& platform, SDL_Window* window, SDL_Renderer* renderer)
    : platform_(platform), window_(window), renderer_(renderer) {}

Input::~Input() {
    for (auto& [id, c] : controllers_) {
        SDL_GameControllerClose(c.pad);
    }
}

// Window points (mouse) or a fraction of the window (fingers) to content units.
void Input::touchAt(TouchPhase phase, float px, float py) {
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(renderer_, &ow, &oh);
    float cx = 0, cy = 0;
    toContent(letterbox(ow, oh), px, py, cx, cy);
    // The touch is routed by the screen it came from, even before the picture follows a resize.
    platform_.setScreen(screenOf(renderer_));
    platform_.touch(phase, cx, cy);
}

void Input::mouse(TouchPhase phase, int x, int y) {
    int ww = 1, wh = 1, ow = 1, oh = 1;
    SDL_GetWindowSize(window_, &ww, &wh);
    SDL_GetRendererOutputSize(renderer_, &ow, &oh);
    touchAt(phase, static_cast<float>(x) * static_cast<float>(ow) / static_cast<float>(std::max(1, ww)),
            static_cast<float>(y) * static_cast<float>(oh) / static_cast<float>(std::max(1, wh)));
}

void Input::fingerAt(TouchPhase phase, const SDL_TouchFingerEvent& f) {
    int ow = 1, oh = 1;
    SDL_GetRendererOutputSize(renderer_, &ow, &oh);
    touchAt(phase, f.x * static_cast<float>(ow), f.y * static_cast<float>(oh));
}

WindowRequest Input::handle(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT:
        return WindowRequest::Quit;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        // Touches arrive as finger events too; their mouse copies would count twice.
        if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT) {
            mouse(e.type == SDL_MOUSEBUTTONDOWN ? TouchPhase::Began : TouchPhase::Ended, e.button.x,
                  e.button.y);
        }
        break;
    case SDL_MOUSEMOTION:
        if (e.motion.which != SDL_TOUCH_MOUSEID && (e.motion.state & SDL_BUTTON_LMASK) != 0) {
            mouse(TouchPhase::Moved, e.motion.x, e.motion.y);
        }
        break;
    case SDL_FINGERDOWN:
        if (!fingerDown_) {
            fingerDown_ = true;
            finger_ = e.tfinger.fingerId;
            fingerAt(TouchPhase::Began, e.tfinger);
        }
        break;
    case SDL_FINGERMOTION:
        if (fingerDown_ && e.tfinger.fingerId == finger_) {
            fingerAt(TouchPhase::Moved, e.tfinger);
        }
        break;
    case SDL_FINGERUP:
        if (fingerDown_ && e.tfinger.fingerId == finger_) {
            fingerDown_ = false;
            fingerAt(TouchPhase::Ended, e.tfinger);
        }
        break;
    case SDL_TEXTINPUT:
        platform_.typeText(e.text.text);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return key(e.key);
    case SDL_WINDOWEVENT:
        // The player was taken away from the game: another window took the focus, or the window
        // went out of sight.
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST || e.window.event == SDL_WINDOWEVENT_MINIMIZED ||
            e.window.event == SDL_WINDOWEVENT_HIDDEN) {
            platform_.interrupt();
        } else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            // Known at once, before the next picture tells it in the renderer's own pixels.
            platform_.setScreen(renderer_ != nullptr ? screenOf(renderer_)
                                                     : screenAreaOf(e.window.data1, e.window.data2));
        }
        break;
    case SDL_APP_WILLENTERBACKGROUND:
        // A phone's call, another app or the screen going off.
        platform_.interrupt();
        break;
    case SDL_CONTROLLERDEVICEADDED:
        controllerAdded(e.cdevice.which);
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        controllerRemoved(e.cdevice.which);
        break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        controllerButton(e.cbutton);
        break;
    default:
        break;
    }
    return WindowRequest::None;
}

WindowRequest Input::key(const SDL_KeyboardEvent& k) {
    const bool down = k.type == SDL_KEYDOWN;
    const bool first = down && k.repeat == 0;
    switch (k.keysym.sym) {
    case SDLK_ESCAPE:
        // During a run Escape is the pause key; elsewhere it closes the window, on release.
        if (first) {
            escapePaused_ = platform_.keysHeard();
            if (escapePaused_) {
                gameKey("p", true);
            }
        } else if (!down) {
            if (escapePaused_) {
                escapePaused_ = false;
                gameKey("p", false);
                return WindowRequest::None;
            }
            return WindowRequest::Quit;
        }
        return WindowRequest::None;
    case SDLK_F11:
        return first ? WindowRequest::ToggleFullscreen : WindowRequest::None;
    case SDLK_BACKSPACE:
        // Held down, it keeps erasing, as in any text box.
        if (down) {
            platform_.keyBackspace();
        }
        return WindowRequest::None;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        if ((k.keysym.mod & KMOD_ALT) != 0) {
            return first ? WindowRequest::ToggleFullscreen : WindowRequest::None;
        }
        if (first) {
            platform_.keyReturn();
        }
        return WindowRequest::None;
    default:
        break;
    }
    if (k.repeat != 0) {
        return WindowRequest::None;
    }
    switch (k.keysym.sym) {
    case SDLK_SPACE:
        gameKey("space", down);
        break;
    case SDLK_UP:
        gameKey("up", down);
        break;
    case SDLK_p:
        gameKey("p", down);
        break;
    default:
        break;
    }
    return WindowRequest::None;
}

void Input::gameKey(const char* name, bool down) {
    // While a name is typed, these keys are letters, not game controls.
    if (!platform_.focused()) {
        platform_.key(name, down);
    }
}

void Input::controllerAdded(int deviceIndex) {
    SDL_GameController* pad = SDL_GameControllerOpen(deviceIndex);
    if (pad == nullptr) {
        return;
    }
    const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
    // A controller present at start is announced once more by SDL; keep one handle.
    if (!controllers_.emplace(id, Controller{pad}).second) {
        SDL_GameControllerClose(pad);
    }
}

void Input::controllerRemoved(SDL_JoystickID id) {
    if (auto it = controllers_.find(id); it != controllers_.end()) {
        // A controller pulled out with the button held lets go of the jump.
        if (it->second.southDown) {
            gameKey("space", false);
        }
        SDL_GameControllerClose(it->second.pad);
        controllers_.erase(it);
    }
}

void Input::controllerButton(const SDL_ControllerButtonEvent& b) {
    const auto it = controllers_.find(b.which);
    if (it == controllers_.end()) {
        return;
    }
    const bool down = b.state == SDL_PRESSED;
    switch (b.button) {
    case SDL_CONTROLLER_BUTTON_A:
        it->second.southDown = down;
        gameKey("space", down);
        break;
    case SDL_CONTROLLER_BUTTON_START:
        gameKey("p", down);
        break;
    default:
        break;
    }
}

} // namespace tolvex::platform::sdl
