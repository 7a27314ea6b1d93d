#include "platform/sdl/fullscreen.h"

#include <SDL_syswm.h>

#include <algorithm>

namespace tolvex::platform::sdl {

bool Fullscreen::on() const {
    return covering_ || (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
}

void Fullscreen::set(bool on) {
    if (on == this->on()) {
        return;
    }
    if (managed_) {
        SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        return;
    }
    if (on) {
        SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
        SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
        SDL_Rect display{};
        if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &display) != 0) {
            return;
        }
        SDL_SetWindowBordered(window_, SDL_FALSE);
        // Size first: a window made centred is centred again when it is resized.
        SDL_SetWindowSize(window_, display.w, display.h);
        SDL_SetWindowPosition(window_, display.x, display.y);
        SDL_RaiseWindow(window_);
    } else {
        SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
        SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
        SDL_SetWindowBordered(window_, SDL_TRUE);
    }
    covering_ = on;
}

bool hasWindowManager(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return true;
    }
    Display* display = info.info.x11.display;
    // A running manager names its check window on the root window.
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) {
        return false;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(display, XDefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                                          &type, &format, &count, &after, &data) == Success &&
                       count == 1;
    if (data != nullptr) {
        XFree(data);
    }
    return found;
#else
    static_cast<void>(window);
    return true;
#endif
}

} // namespace tolvex::platform::sdl
