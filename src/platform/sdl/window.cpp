#include "platform/sdl/window.h"

#include "platform/engine/frame_pacer.h"
#include "platform/engine/net.h"
#include "platform/os/data_folder.h"
#include "platform/sdl/audio.h"
#include "platform/sdl/desktop.h"
#include "platform/sdl/fullscreen.h"
#include "platform/sdl/input.h"
#include "platform/sdl/media.h"
#include "platform/sdl/renderer.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string_view>

namespace tolvex::platform::sdl {

namespace {

double secondsNow() {
    return static_cast<double>(SDL_GetPerformanceCounter()) /
           static_cast<double>(SDL_GetPerformanceFrequency());
}

// Sleeps until `seconds` from now, rounded up to whole milliseconds, so the loop wakes after the
// frame is due rather than just before it.
void sleepFor(double seconds) {
    const auto ms = static_cast<Uint32>(std::ceil(seconds * 1000));
    if (ms > 0) {
        SDL_Delay(ms);
    }
}

// For the start-up benchmark: the wall-clock moment the first frame was handed to the display.
void reportShown() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    std::fprintf(stderr, "tolvex: first frame shown at %.6f\n", std::chrono::duration<double>(since).count());
}

// Every picture file the stage shows, in the resolution the renderer will pick at `scale`.
void collectImageFiles(const Group& g, Media& media, bool hiRes, std::vector<std::filesystem::path>& out) {
    for (const auto& c : g.children()) {
        std::string asset;
        if (c->kind() == Kind::Group) {
            collectImageFiles(static_cast<const Group&>(*c), media, hiRes, out);
        } else if (c->kind() == Kind::Image) {
            asset = static_cast<const Image&>(*c).asset();
        } else if (c->kind() == Kind::Sprite) {
            asset = static_cast<const Sprite&>(*c).sequence().sheet;
        }
        if (asset.empty()) {
            continue;
        }
        std::error_code ec;
        const auto hi = media.pathOf(hiResName(asset));
        out.push_back(hiRes && std::filesystem::is_regular_file(hi, ec) ? hi : media.pathOf(asset));
    }
}

std::vector<std::filesystem::path> imageFiles(const Group& root, Media& media, float scale) {
    std::vector<std::filesystem::path> files;
    collectImageFiles(root, media, scale >= kHiResFromScale, files);
    return files;
}

// The video system, the window and its renderer: each let go by its owner, last made first gone,
// on every way out.
struct VideoSystem {
    VideoSystem() = default;
    VideoSystem(const VideoSystem&) = delete;
    VideoSystem& operator=(const VideoSystem&) = delete;
    ~VideoSystem() { SDL_Quit(); }
};
using WindowPtr = std::unique_ptr<SDL_Window, decltype(&SDL_DestroyWindow)>;
using RendererPtr = std::unique_ptr<SDL_Renderer, decltype(&SDL_DestroyRenderer)>;

// OpenGL drawn by the processor (Mesa's llvmpipe, softpipe or swrast, where there is no GPU):
// SDL's own software renderer draws the same frame for an eighth of the CPU and wakes the process
// about 120 times a second instead of 2,400 (bench/render/window_frames.sh).
bool onSoftwareRasteriser(SDL_Renderer* target) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(target, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) {
        return false;
    }
    using GetString = const unsigned char* (*)(unsigned int);
    constexpr unsigned int kGlRenderer = 0x1F01;
    const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const auto* name = getString != nullptr ? reinterpret_cast<const char*>(getString(kGlRenderer)) : nullptr;
    if (name == nullptr) {
        return false;
    }
    const std::string_view renderer(name);
    for (const std::string_view soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"}) {
        if (renderer.find(soft) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// No device a GPU driver makes (Linux's render nodes, or NVIDIA's own): OpenGL could only be drawn by
// the processor, and making its context to ask would cost the first frame a fifth of a second.
bool noGpuDevice() {
#if defined(__linux__)
    std::error_code ec;
    return !std::filesystem::exists("/dev/dri", ec) && !std::filesystem::exists("/dev/nvidiactl", ec);
#else
    return false;
#endif
}

bool notSeen(SDL_Window* window) {
    return (SDL_GetWindowFlags(window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0;
}

// The refresh of the display the window is on (60 Hz where the system does not say), and whether
// presenting a picture waits for it.
void tellRefresh(FramePacer& pacer, SDL_Window* window, SDL_Renderer* target) {
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window);
    const int hz = display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 ? mode.refresh_rate : 0;
    SDL_RendererInfo info{};
    const bool waits =
        SDL_GetRendererInfo(target, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    pacer.setRefresh(1.0 / (hz > 0 ? hz : 60), waits);
}

} // namespace

int runWindow(PlatformSettings settings, WindowOptions options,
              const std::function<std::shared_ptr<void>(Platform&)>& start) {
    // The desktop's data folder unless one was given; without one the game does not start.
    const auto dataDir = os::prepareDataFolder(settings.dataDir, os::dataHomeFromEnvironment(), std::cerr);
    if (!dataDir) {
        // As headless: a named folder that cannot be used is a wrong argument.
        return settings.dataDir.empty() ? 1 : 2;
    }
    settings.dataDir = *dataDir;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::cerr << "tolvex: cannot start the video system: " << SDL_GetError() << "\n";
        return 1;
    }
    const VideoSystem video;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    const WindowPtr windowOwner(SDL_CreateWindow("Tolvex", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                                 options.width, options.height,
                                                 SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI),
                                SDL_DestroyWindow);
    SDL_Window* const window = windowOwner.get();
    if (window == nullptr) {
        std::cerr << "tolvex: cannot open a window: " << SDL_GetError() << "\n";
        return 1;
    }
    SDL_SetWindowMinimumSize(window, static_cast<int>(kContentWidth / 2),
                             static_cast<int>(kContentHeight / 2));
    Fullscreen fullscreen(window, hasWindowManager(window));
    // Nothing is typed until a text field takes the focus.
    SDL_StopTextInput();
    const bool reportFirstFrame = SDL_getenv("TOLVEX_REPORT_FIRST_FRAME") != nullptr;

    RendererPtr targetOwner(nullptr, SDL_DestroyRenderer);
    SDL_Renderer* target = nullptr;
    int status = 0;
    {
        WindowMedia made;
        std::function<void(const std::string&)> prepare; // set once the renderer is made
        Platform platform(std::move(settings), [&](Platform& p) {
            Backend b = windowBackend(p, made);
            b.http = makeCurlHttp(p.events);
            b.system = std::make_unique<DesktopSystem>(p);
            b.prepareImage = [&prepare](const std::string& asset) {
                if (prepare) {
                    prepare(asset);
                }
            };
            return b;
        });
        const std::shared_ptr<Media>& media = made.media;
        MixerAudio* const mixer = made.mixer;
        // The game lays its first screen out for the window it is about to be shown in.
        int pw = 1, ph = 1, ww = 1, wh = 1;
        SDL_GetWindowSizeInPixels(window, &pw, &ph);
        SDL_GetWindowSize(window, &ww, &wh);
        platform.setScreen(
            screenAreaOf(pw, ph, static_cast<float>(pw) / static_cast<float>(std::max(1, ww))));
        // What the game keeps alive is let go before the platform it was built on.
        std::shared_ptr<void> game = start(platform);
        // The menu's pictures decode while the renderer is made, which takes a while of its own.
        media->prefetch(imageFiles(platform.stage(), *media, letterbox(pw, ph).scale));
        // Without a GPU, SDL's software renderer; SDL_RENDER_DRIVER (opengl, software...) names the
        // renderer outright and is obeyed.
        const bool named = SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr;
        bool software = !named && noGpuDevice();
        if (!software) {
            target = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
            if (target != nullptr && !named && onSoftwareRasteriser(target)) {
                SDL_DestroyRenderer(target);
                target = nullptr;
                software = true;
            }
        }
        if (software) {
            // Its frames go to the window as they are, not through an OpenGL texture once more.
            SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
        }
        if (target == nullptr) {
            target = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        }
        targetOwner.reset(target);
        if (target == nullptr) {
            std::cerr << "tolvex: cannot draw in the window: " << SDL_GetError() << "\n";
            status = 1;
        }
        Renderer renderer(target, media);
        prepare = [&](const std::string& asset) {
            int ow = 1, oh = 1;
            SDL_GetRendererOutputSize(target, &ow, &oh);
            renderer.prepare(asset, letterbox(ow, oh).scale);
        };
        if (!options.icon.empty()) {
            if (SDL_Surface* icon = media->squareIcon(options.icon)) {
                SDL_SetWindowIcon(window, icon);
                SDL_FreeSurface(icon);
            }
        }
        // After the renderer: making one may make the window anew, where it was first placed.
        fullscreen.set(options.fullscreen);

        Input input(platform, window, target);
        FramePacer pacer(secondsNow());
        if (target != nullptr) {
            tellRefresh(pacer, window, target);
        }
        bool dirty = true;
        bool shown = false;
        for (bool running = target != nullptr; running;) {
            SDL_Event e;
            while (SDL_PollEvent(&e) != 0) {
                // A watched game hears neither the player nor the window's interruptions: it plays
                // only what it was given.
                if (options.watchOnly && e.type != SDL_QUIT) {
                    dirty = dirty || e.type == SDL_WINDOWEVENT;
                    continue;
                }
                switch (input.handle(e)) {
                case WindowRequest::Quit:
                    running = false;
                    break;
                case WindowRequest::ToggleFullscreen:
                    fullscreen.toggle();
                    dirty = true;
                    break;
                case WindowRequest::None:
                    break;
                }
                if (e.type == SDL_WINDOWEVENT) {
                    dirty = true;
                    // It may have gone to another display, of another refresh.
                    if (e.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED ||
                        e.window.event == SDL_WINDOWEVENT_MOVED) {
                        tellRefresh(pacer, window, target);
                    }
                }
            }
            // Minimised or hidden, the game stands still: no frame, no sound, nothing drawn.
            if (notSeen(window) != pacer.suspended()) {
                if (pacer.suspended()) {
                    pacer.resume(secondsNow());
                    mixer->pauseAll(false);
                    dirty = true;
                } else {
                    pacer.suspend();
                    mixer->pauseAll(true);
                }
            }
            const int ticks = pacer.due(secondsNow());
            for (int i = 0; i < ticks; ++i) {
                platform.tick();
            }
            if (options.finished && options.finished()) {
                running = false;
            }
            // The picture changes with a frame of the game, the window itself, and between the frames
            // while something glides: then at every refresh of the display.
            const bool gliding = platform.gliding();
            if (!pacer.suspended() && (ticks > 0 || dirty || gliding)) {
                int ow = 1, oh = 1;
                SDL_GetRendererOutputSize(target, &ow, &oh);
                platform.setScreen(screenOf(target));
                const double drawAt = secondsNow();
                renderer.draw(platform, letterbox(ow, oh), static_cast<float>(pacer.between(drawAt)));
                // With vsync this waits for the display; the sleep below covers the rest.
                SDL_RenderPresent(target);
                pacer.drawn(drawAt);
                dirty = false;
                if (!shown) {
                    shown = true;
                    if (reportFirstFrame) {
                        reportShown();
                    }
                    // Controllers are looked for once the game is on screen; those already plugged
                    // in are announced like new ones.
                    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
                }
            }
            sleepFor(gliding ? pacer.untilNextDraw(secondsNow()) : pacer.untilNext(secondsNow()));
        }
        game.reset();
    }
    return status;
}

} // namespace tolvex::platform::sdl
