#include "platform/sdl/input.h"

#include "platform/sdl/renderer.h"

#include <algorithm>

namespace tolvex::platform::sdl {

void Input::touchAt(TouchPhase phase, float px, float py) {
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(renderer, &ow, &oh);
    float cx = 0, cy = 0;
    toContent(letterbox(ow, oh), px, py, cx, cy);
    platform.touch(phase, cx, cy);
}

void Input::mouse(TouchPhase phase, int x, int y) {
    int ww = 1, wh = 1, ow = 1, oh = 1;
    SDL_GetWindowSize(window, &ww, &wh);
    SDL_GetRendererOutputSize(renderer, &ow, &oh);
    touchAt(phase, static_cast<float>(x) * static_cast<float>(ow) / static_cast<float>(std::max(1, ww)),
            static_cast<float>(y) * static_cast<float>(oh) / static_cast<float>(std::max(1, wh)));
}

void Input::fingerAt(TouchPhase phase, const SDL_TouchFingerEvent& f) {
    int ow = 1, oh = 1;
    SDL_GetRendererOutputSize(renderer, &ow, &oh);
    touchAt(phase, f.x * static_cast<float>(ow), f.y * static_cast<float>(oh));
}

bool Input::handle(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT:
        return false;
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
        if (!fingerDown) {
            fingerDown = true;
            finger = e.tfinger.fingerId;
            fingerAt(TouchPhase::Began, e.tfinger);
        }
        break;
    case SDL_FINGERMOTION:
        if (fingerDown && e.tfinger.fingerId == finger) {
            fingerAt(TouchPhase::Moved, e.tfinger);
        }
        break;
    case SDL_FINGERUP:
        if (fingerDown && e.tfinger.fingerId == finger) {
            fingerDown = false;
            fingerAt(TouchPhase::Ended, e.tfinger);
        }
        break;
    case SDL_TEXTINPUT:
        platform.typeText(e.text.text);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return key(e.key);
    default:
        break;
    }
    return true;
}

bool Input::key(const SDL_KeyboardEvent& k) {
    const bool down = k.type == SDL_KEYDOWN;
    switch (k.keysym.sym) {
    case SDLK_ESCAPE:
        return !down;
    case SDLK_BACKSPACE:
        // Held down, it keeps erasing, as in any text box.
        if (down) {
            platform.keyBackspace();
        }
        return true;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        if (down && k.repeat == 0) {
            platform.keyReturn();
        }
        return true;
    default:
        break;
    }
    const char* name = nullptr;
    switch (k.keysym.sym) {
    case SDLK_SPACE:
        name = "space";
        break;
    case SDLK_UP:
        name = "up";
        break;
    case SDLK_p:
        name = "p";
        break;
    default:
        return true;
    }
    // While a name is typed, these keys are letters, not game controls.
    if (k.repeat == 0 && !platform.focused()) {
        platform.key(name, down);
    }
    return true;
}

} // namespace tolvex::platform::sdl
