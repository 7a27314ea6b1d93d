#include "platform/sdl/window.h"

#include "platform/net.h"
#include "platform/sdl/audio.h"
#include "platform/sdl/data_folder.h"
#include "platform/sdl/desktop.h"
#include "platform/sdl/input.h"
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

} // namespace

int runWindow(PlatformSettings settings, WindowOptions options,
              const std::function<std::shared_ptr<void>(Platform&)>& start) {
    // The desktop's data folder unless one was given; without one the game does not start.
    const auto dataDir = prepareDataFolder(settings.dataDir, dataHomeFromEnvironment(), std::cerr);
    if (!dataDir) {
        return 1;
    }
    settings.dataDir = *dataDir;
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
