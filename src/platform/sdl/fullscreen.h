#pragma once

#include <SDL.h>

namespace tolvex::platform::sdl {

/// Fullscreen for the desktop window, in and out again. Where a window manager runs, it is asked
/// for fullscreen as usual. A bare X server has none to answer, and SDL would then draw for the
/// whole screen into the unchanged window, cropping the picture: there the window itself is made
/// borderless and as large as its display, and put back as it was afterwards.
class Fullscreen {
public:
    /// `managed`: a window manager will answer (see hasWindowManager).
    Fullscreen(SDL_Window* window, bool managed) : window_(window), managed_(managed) {}

    bool on() const;
    void set(bool on);
    void toggle() { set(!on()); }

private:
    SDL_Window* window_;
    bool managed_;
    bool covering_ = false; // borderless and display-sized, where no manager answers
    SDL_Rect windowed_{};
};

/// False only where the window lives on an X server with no window manager running.
bool hasWindowManager(SDL_Window* window);

} // namespace tolvex::platform::sdl
