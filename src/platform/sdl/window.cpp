#include "platform/sdl/window.h"

#include "platform/net.h"
#include "platform/sdl/audio.h"
#include "platform/sdl/desktop.h"
#include "platform/sdl/media.h"
#include "platform/sdl/renderer.h"

#include <SDL.h>

#include <cmath>
#include <iostream>
#include <memory>

namespace tolvex::platform::sdl {

namespace {

// After a stall the game catches up by at most this many frames, then lets the rest go.
constexpr int kMaxTicksPerLoop = 4;

struct Input {
    Platform& platform;
    SDL_Window* window;
    SDL_Renderer* renderer;
    SDL_FingerID finger = 0;
    bool fingerDown = false;

    // Window points (mouse) or a fraction of the window (fingers) to content units.
    void touchAt(TouchPhase phase, float px, float py) {
        int ow = 0, oh = 0;
        SDL_GetRendererOutputSize(renderer, &ow, &oh);
        float cx = 0, cy = 0;
        toContent(letterbox(ow, oh), px, py, cx, cy);
        platform.touch(phase, cx, cy);
    }
    void mouse(TouchPhase phase, int x, int y) {
        int ww = 1, wh = 1, ow = 1, oh = 1;
        SDL_GetWindowSize(window, &ww, &wh);
        SDL_GetRendererOutputSize(renderer, &ow, &oh);
        touchAt(phase, static_cast<float>(x) * static_cast<float>(ow) / static_cast<float>(std::max(1, ww)),
                static_cast<float>(y) * static_cast<float>(oh) / static_cast<float>(std::max(1, wh)));
    }
    void fingerAt(TouchPhase phase, const SDL_TouchFingerEvent& f) {
        int ow = 1, oh = 1;
        SDL_GetRendererOutputSize(renderer, &ow, &oh);
        touchAt(phase, f.x * static_cast<float>(ow), f.y * static_cast<float>(oh));
    }

    // Returns false when the player asked to leave.
    bool handle(const SDL_Event& e) {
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

    bool key(const SDL_KeyboardEvent& k) {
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
};

} // namespace

int runWindow(PlatformSettings settings, WindowOptions options,
              const std::function<std::shared_ptr<void>(Platform&)>& start) {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::cerr << "tolvex: cannot start the video system: " << SDL_GetError() << "\n";
        return 1;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    SDL_Window* window = SDL_CreateWindow("Tolvex", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          options.width, options.height, flags);
    if (window == nullptr) {
        std::cerr << "tolvex: cannot open a window: " << SDL_GetError() << "\n";
        SDL_Quit();
        return 1;
    }
    SDL_SetWindowMinimumSize(window, static_cast<int>(kContentWidth / 2),
                             static_cast<int>(kContentHeight / 2));
    SDL_Renderer* target =
        SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (target == nullptr) {
        target = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (target == nullptr) {
        std::cerr << "tolvex: cannot draw in the window: " << SDL_GetError() << "\n";
        SDL_DestroyWindow(window);
        SDL_Quit();
        return 1;
    }
    // Nothing is typed until a text field takes the focus.
    SDL_StopTextInput();

    {
        std::shared_ptr<Media> media;
        Platform platform(std::move(settings), [&](Platform& p) {
            media = std::make_shared<Media>(p.settings().resourceDir, p.log);
            Backend b;
            b.images = std::make_unique<MediaImages>(media);
            b.text = std::make_unique<MediaText>(media);
            b.audio =
                std::make_unique<MixerAudio>(p.settings().resourceDir, p.log, MixerAudio::Timing::RealTime);
            b.http = makeCurlHttp(p.events);
            b.ads = std::make_unique<HouseAds>(p);
            b.system = std::make_unique<DesktopSystem>(p);
            return b;
        });
        Renderer renderer(target, media);
        // What the game keeps alive is let go before the platform it was built on.
        std::shared_ptr<void> game = start(platform);

        Input input{platform, window, target};
        const double frequency = static_cast<double>(SDL_GetPerformanceFrequency());
        const double tickSeconds = 1.0 / kFramesPerSecond;
        Uint64 last = SDL_GetPerformanceCounter();
        double pending = 0;
        bool dirty = true;
        for (bool running = true; running;) {
            SDL_Event e;
            while (SDL_PollEvent(&e) != 0) {
                running = input.handle(e) && running;
                if (e.type == SDL_WINDOWEVENT) {
                    dirty = true;
                }
            }
            const Uint64 now = SDL_GetPerformanceCounter();
            pending += static_cast<double>(now - last) / frequency;
            last = now;
            int ticks = 0;
            while (pending >= tickSeconds && ticks < kMaxTicksPerLoop) {
                platform.tick();
                pending -= tickSeconds;
                ++ticks;
            }
            if (pending >= tickSeconds) {
                pending = std::fmod(pending, tickSeconds);
            }
            // The picture changes only with a frame of the game (or the window itself).
            if (ticks > 0 || dirty) {
                int ow = 1, oh = 1;
                SDL_GetRendererOutputSize(target, &ow, &oh);
                renderer.draw(platform, letterbox(ow, oh));
                SDL_RenderPresent(target);
                dirty = false;
            } else {
                SDL_Delay(1);
            }
        }
        game.reset();
    }

    SDL_DestroyRenderer(target);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

} // namespace tolvex::platform::sdl
