// The game in a browser tab: the same window, renderer, input and mixer as on the desktop, but the
// browser owns the frame loop, the page may be hidden at any time, and the page's script reaches
// the game through a few exported functions (its test hook, typing from the phone's keyboard).
#include "platform/sdl/window.h"

#include "platform/dump/dump.h"
#include "platform/engine/frame_pacer.h"
#include "platform/sdl/audio.h"
#include "platform/sdl/desktop.h"
#include "platform/sdl/input.h"
#include "platform/sdl/media.h"
#include "platform/sdl/renderer.h"
#include "platform/web/web.h"

#include <SDL.h>
#include <emscripten.h>
#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>
#include <string>

namespace tolvex::platform::sdl {

namespace {

// The device's own pixel ratio, and the one the canvas is drawn at (the page's script hands the
// latter to the window as the ratio it draws at, and resizes it).
EM_JS(double, deviceRatio, (), { return Module.tolvexDeviceRatio(); });
EM_JS(void, setDrawingRatio, (double ratio), { Module.tolvexSetDrawingRatio(ratio); });
// The ratio the last session settled on, from the page's own storage: field 0 the ratio (0: none),
// 1 the device's ratio then, 2 and 3 its screen's long and short sides in CSS pixels.
EM_JS(double, keptRatioField, (int field), {
    const k = Module.tolvexKeptRatio();
    return k ? Number([ k.ratio, k.deviceRatio, k.screenLong, k.screenShort ][field]) || 0 : 0;
});
EM_JS(void, keepRatio, (double ratio, double device, int screenLong, int screenShort), {
    Module.tolvexKeepRatio(
        {ratio : ratio, deviceRatio : device, screenLong : screenLong, screenShort : screenShort});
});
// The device's screen in CSS pixels, its long side first: a phone turned is the same device.
EM_JS(int, screenSide, (int longSide), {
    const w = screen.width | 0;
    const h = screen.height | 0;
    return longSide ? Math.max(w, h) : Math.min(w, h);
});

// Everything the tab keeps for as long as it is open.
struct Page {
    SDL_Window* window = nullptr;
    SDL_Renderer* target = nullptr;
    std::shared_ptr<Media> media;
    std::unique_ptr<Platform> platform;
    std::unique_ptr<Renderer> renderer;
    std::shared_ptr<void> game;
    std::unique_ptr<Input> input;
    dump::Records records;
    std::function<void(nlohmann::json&)> dumpGame;
    // Frames due by real time as in the desktop's window; none while the page is hidden.
    FramePacer pacer{0};
    double lastCallMs = 0;        // the browser's last call of the frame
    bool glidingLastCall = false; // something glided at that call
    DrawingResolution resolution{1};
    double keptRatio = 0;  // what the page's storage holds for the next session
    std::string sceneAt;   // the screen and its overlay at the last call
    double sceneSince = 0; // seconds, when it came
    bool hidden = false;
    bool dirty = true;
    bool firstFrameShown = false;
    bool drawingLost = false; // the browser gave the drawing context back empty: build it again
    std::string dumped;       // the last dump, kept while the page's script reads it
    std::string fieldText;
    std::string sceneShown;
};

Page* page = nullptr;

// Input is handled the moment the browser reports it, inside the page's own event handler: a tap
// that focuses a text field can then open the phone's keyboard, which browsers allow only there.
int SDLCALL filterEvent(void*, SDL_Event* e) {
    if (page == nullptr || page->input == nullptr) {
        return 1;
    }
    switch (e->type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEMOTION:
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
    case SDL_TEXTINPUT:
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (!page->hidden) {
            page->input->handle(*e);
        }
        page->dirty = true;
        return 0;
    default:
        return 1;
    }
}

// The window and its renderer on the page's canvas; false (with the reason logged) if there is none.
bool openDrawing(Page& pg) {
    int w = 0, h = 0;
    web::viewportSize(w, h);
    pg.window = SDL_CreateWindow("Tolvex", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h,
                                 SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (pg.window == nullptr) {
        std::cerr << "tolvex: cannot open a window: " << SDL_GetError() << "\n";
        return false;
    }
    pg.target = SDL_CreateRenderer(pg.window, -1, SDL_RENDERER_ACCELERATED);
    if (pg.target == nullptr) {
        pg.target = SDL_CreateRenderer(pg.window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (pg.target == nullptr) {
        std::cerr << "tolvex: cannot draw in the page: " << SDL_GetError() << "\n";
        return false;
    }
    return true;
}

// A restored context has lost every texture and shader: the renderer and the window it draws in
// are made again (SDL lets go of the canvas's input handlers with its context, so the window and
// the input go too), and the textures are loaded again as they are drawn.
void rebuildDrawing(Page& pg) {
    pg.input.reset();
    pg.renderer.reset();
    SDL_DestroyRenderer(pg.target);
    SDL_DestroyWindow(pg.window);
    pg.target = nullptr;
    pg.window = nullptr;
    if (!openDrawing(pg)) {
        return;
    }
    SDL_StopTextInput();
    pg.renderer = std::make_unique<Renderer>(pg.target, pg.media);
    pg.input = std::make_unique<Input>(*pg.platform, pg.window, pg.target);
    pg.dirty = true;
}

void frame() {
    Page& pg = *page;
    if (pg.drawingLost) {
        pg.drawingLost = false;
        rebuildDrawing(pg);
    }
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0) {
        if (e.type == SDL_WINDOWEVENT || e.type == SDL_RENDER_TARGETS_RESET ||
            e.type == SDL_RENDER_DEVICE_RESET) {
            pg.dirty = true;
        }
        // Another screen or a zoom: the drawing resolution starts again from the device's.
        if (e.type == SDL_WINDOWEVENT) {
            if (const double device = deviceRatio(); device != pg.resolution.deviceRatio()) {
                pg.resolution.setDeviceRatio(device);
                setDrawingRatio(device);
                pg.keptRatio = 0;
            }
        }
    }
    const double now = emscripten_get_now();
    const double sinceLastCall = now - pg.lastCallMs;
    pg.lastCallMs = now;
    if (pg.hidden) {
        pg.glidingLastCall = false;
        return;
    }
    const double nowSeconds = now / 1000;
    const int ticks = pg.pacer.due(nowSeconds);
    for (int i = 0; i < ticks; ++i) {
        pg.platform->tick();
    }
    const bool gliding = pg.platform->gliding();
    // A screen that has just come is not yet settled: its entry is where a long task is felt, and
    // its first frames are no measure of the page.
    constexpr double kSettledSeconds = 2;
    auto& scenes = pg.platform->scenes();
    if (std::string shown = scenes.current() + (scenes.overlay() ? "+" + *scenes.overlay() : "");
        shown != pg.sceneAt) {
        pg.sceneAt = std::move(shown);
        pg.sceneSince = nowSeconds;
    }
    const bool settled = nowSeconds - pg.sceneSince >= kSettledSeconds;
    const bool still = !gliding && !pg.glidingLastCall;
    // A settled still screen outside a run, with nothing left to ready: where a session without a
    // kept ratio tries its ratio, drawing at every refresh as a run would.
    const bool trying = still && settled && pg.resolution.wantsTrial() && pg.platform->preparedAhead();
    // The picture changes with a frame of the game, the page itself, and between the frames while
    // something glides: then at every call, the display's every refresh, unless the page cannot keep
    // up with the display even at its lowest resolution.
    if (pg.renderer && (ticks > 0 || pg.dirty || trying || (gliding && pg.resolution.betweenFrames()))) {
        int ow = 1, oh = 1;
        SDL_GetRendererOutputSize(pg.target, &ow, &oh);
        pg.platform->setScreen(screenOf(pg.target));
        pg.renderer->draw(*pg.platform, letterbox(ow, oh), static_cast<float>(pg.pacer.between(nowSeconds)));
        SDL_RenderPresent(pg.target);
        pg.dirty = false;
        web::frameDrawn(pg.platform->clock.frame(), !pg.firstFrameShown);
        pg.firstFrameShown = true;
    }
    // A new ratio waits on a still screen until the letters it shows are drawn at it, one text a
    // call, so that the resize does not rasterise them all in its own task. Only in calls that run
    // no frame of the game, once the screen has stood for a moment: not in the task that builds a
    // new screen (a run's end) or draws it. The resize itself comes in such a call too.
    constexpr double kPrepareAfterStillSeconds = 0.5;
    const bool quietCall = ticks == 0 && settled && pg.resolution.stillSeconds() >= kPrepareAfterStillSeconds;
    const auto textsReadyAtNewRatio = [&pg] {
        if (!pg.renderer) {
            return true;
        }
        int cssW = 1, cssH = 1;
        web::viewportSize(cssW, cssH);
        const double r = pg.resolution.decidedRatio();
        const Letterbox box = letterbox(static_cast<int>(cssW * r), static_cast<int>(cssH * r));
        return pg.renderer->prepareTextsAt(pg.platform->stage(), box.scale, 1);
    };
    const bool ratioDue = still && pg.resolution.decidedRatio() != pg.resolution.ratio();
    const bool ready = !ratioDue || (quietCall && textsReadyAtNewRatio());
    // Once a ratio is taken, the fonts the menu readied for the screens to come (a run's end) are
    // readied again at it, one a quiet call, so that such a screen opens none in its own task.
    if (quietCall && !ratioDue && pg.renderer) {
        int ow = 1, oh = 1;
        SDL_GetRendererOutputSize(pg.target, &ow, &oh);
        pg.renderer->prepareReadiedAt(letterbox(ow, oh).scale, 1);
    }
    // Calls while nothing glides tell the display's refresh; two in a row while something glides,
    // how often the browser has room for a frame.
    // A new drawing resolution, decided while something glides, is taken on a still screen; one
    // decided by a trial as soon as its letters are ready.
    if (trying) {
        pg.resolution.trialCallAfter(sinceLastCall / 1000);
        if (ratioDue && ready) {
            pg.resolution.take();
            setDrawingRatio(pg.resolution.ratio());
        }
    } else if (still) {
        if (pg.resolution.idleCallAfter(sinceLastCall / 1000, ready)) {
            setDrawingRatio(pg.resolution.ratio());
        }
    } else if (gliding && pg.glidingLastCall) {
        pg.resolution.calledAfter(sinceLastCall / 1000);
    }
    pg.glidingLastCall = gliding;
    // What this session settled on is kept for the next, once it is known: after the trial, or a
    // ratio decided in a run.
    if (!pg.resolution.wantsTrial() && pg.resolution.ratioToKeep() != pg.keptRatio) {
        pg.keptRatio = pg.resolution.ratioToKeep();
        keepRatio(pg.keptRatio, pg.resolution.deviceRatio(), screenSide(1), screenSide(0));
    }
}

// The page starts the game with the menu's files and mounts the rest when it has come whole.
bool everythingHere() {
    static bool here = false;
    if (!here) {
        here = EM_ASM_INT({ return Module.tolvexRestPending ? 0 : 1; }) != 0;
    }
    return here;
}

// A screen that needs the rest waits on the page's own loading screen and its bar.
void waitForEverything(bool waiting) {
    EM_ASM(
        {
            if (Module.tolvexWaitForRest)
                Module.tolvexWaitForRest(!!$0);
        },
        waiting ? 1 : 0);
}

} // namespace

int runWindow(PlatformSettings settings, WindowOptions options,
              const std::function<std::shared_ptr<void>(Platform&)>& start) {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::cerr << "tolvex: cannot start the video system: " << SDL_GetError() << "\n";
        return 1;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    page = new Page; // lives as long as the tab
    Page& pg = *page;
    pg.dumpGame = std::move(options.dumpGame);
    // The canvas is made at the ratio the last session on this device settled on, so that a slow
    // GPU's first run is already drawn at one it keeps up with.
    const KeptRatio kept{keptRatioField(0), keptRatioField(1), static_cast<int>(keptRatioField(2)),
                         static_cast<int>(keptRatioField(3))};
    const double device = deviceRatio();
    const double startRatio = pg.resolution.startFrom(device, screenSide(1), screenSide(0), kept);
    if (!pg.resolution.wantsTrial()) {
        pg.keptRatio = startRatio;
    }
    setDrawingRatio(startRatio);
    if (!openDrawing(pg)) {
        return 1;
    }
    SDL_StopTextInput();

    pg.platform = std::make_unique<Platform>(std::move(settings), [&](Platform& p) {
        WindowMedia made;
        Backend b = windowBackend(p, made);
        pg.media = std::move(made.media);
        made.mixer->waitForFiles(everythingHere);
        b.everythingHere = everythingHere;
        b.waitingForEverything = waitForEverything;
        b.http = web::makeFetchHttp(p.events, pg.records);
        b.system = std::make_unique<web::PageSystem>(p, pg.records);
        b.prepareImage = [&pg](const std::string& asset) {
            if (pg.renderer) {
                int ow = 1, oh = 1;
                SDL_GetRendererOutputSize(pg.target, &ow, &oh);
                pg.renderer->prepare(asset, letterbox(ow, oh).scale);
            }
        };
        b.prepareText = [&pg](const std::string& text, float size, bool bold) {
            if (pg.renderer) {
                int ow = 1, oh = 1;
                SDL_GetRendererOutputSize(pg.target, &ow, &oh);
                pg.renderer->prepareText(text, size, bold, letterbox(ow, oh).scale);
            }
        };
        return b;
    });
    pg.renderer = std::make_unique<Renderer>(pg.target, pg.media);
    // The game lays its first screen out for the canvas it is about to be shown on.
    pg.platform->setScreen(screenOf(pg.target));
    pg.game = start(*pg.platform);
    // The device's identifier (read, or made and written the first time) is asked for by the first
    // ticket, as the mode selection opens: read while the menu stands idle instead, after what the
    // game readies ahead, its file and the line it logs cost that screen's first frame nothing.
    pg.platform->prepareAhead([&pg] { pg.platform->system().deviceId(); });
    pg.input = std::make_unique<Input>(*pg.platform, pg.window, pg.target);
    SDL_SetEventFilter(filterEvent, nullptr);
    pg.lastCallMs = emscripten_get_now();
    pg.pacer = FramePacer(pg.lastCallMs / 1000);
    // The browser calls `frame` before each repaint; the page never leaves this call.
    emscripten_set_main_loop(frame, 0, 1);
    return 0;
}

} // namespace tolvex::platform::sdl

// What the page's script calls.
extern "C" {

/// The same JSON object as the headless driver's `dump`, valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* tolvex_dump() {
    using namespace tolvex::platform;
    auto* pg = sdl::page;
    if (pg == nullptr || !pg->platform) {
        return "null";
    }
    nlohmann::json d = dump::dumpPlatform(*pg->platform, pg->records);
    if (pg->dumpGame) {
        pg->dumpGame(d);
    }
    pg->dumped = d.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return pg->dumped.c_str();
}

/// The scene shown and its overlay ("play+diescreen"), for the page's benchmarks: far cheaper than a
/// dump, so a look at every frame does not weigh on the frames it looks at.
EMSCRIPTEN_KEEPALIVE const char* tolvex_scene() {
    auto* pg = tolvex::platform::sdl::page;
    if (pg == nullptr || !pg->platform) {
        return "";
    }
    auto& scenes = pg->platform->scenes();
    pg->sceneShown = scenes.current() + (scenes.overlay() ? "+" + *scenes.overlay() : "");
    return pg->sceneShown.c_str();
}

/// The page was hidden (another app, the screen off, another tab) or shown again: the game's clock
/// and its sound stop while hidden and go on from where they were.
EMSCRIPTEN_KEEPALIVE void tolvex_set_hidden(int hidden) {
    auto* pg = tolvex::platform::sdl::page;
    if (pg == nullptr || pg->hidden == (hidden != 0)) {
        return;
    }
    pg->hidden = hidden != 0;
    pg->lastCallMs = emscripten_get_now();
    if (pg->hidden) {
        pg->pacer.suspend();
    } else {
        pg->pacer.resume(pg->lastCallMs / 1000);
    }
    pg->dirty = true;
    SDL_PauseAudio(pg->hidden ? 1 : 0);
    if (pg->hidden && pg->platform) {
        pg->platform->interrupt();
    }
}

/// The player was taken away from the page while it may still show (another window took the
/// focus, a call took the sound): a run pauses.
EMSCRIPTEN_KEEPALIVE void tolvex_interrupted() {
    if (auto* pg = tolvex::platform::sdl::page; pg != nullptr && pg->platform) {
        pg->platform->interrupt();
        pg->dirty = true;
    }
}

/// The browser gave back the drawing context it had taken away; the next frame builds the renderer
/// again.
EMSCRIPTEN_KEEPALIVE void tolvex_drawing_restored() {
    if (auto* pg = tolvex::platform::sdl::page; pg != nullptr) {
        pg->drawingLost = true;
    }
}

/// Typing from the page's text box, which the phone's keyboard writes into.
EMSCRIPTEN_KEEPALIVE void tolvex_type(const char* utf8) {
    if (auto* pg = tolvex::platform::sdl::page; pg != nullptr && pg->platform) {
        pg->platform->typeText(utf8);
        pg->dirty = true;
    }
}

EMSCRIPTEN_KEEPALIVE void tolvex_backspace() {
    if (auto* pg = tolvex::platform::sdl::page; pg != nullptr && pg->platform) {
        pg->platform->keyBackspace();
        pg->dirty = true;
    }
}

EMSCRIPTEN_KEEPALIVE void tolvex_return() {
    if (auto* pg = tolvex::platform::sdl::page; pg != nullptr && pg->platform) {
        pg->platform->keyReturn();
        pg->dirty = true;
    }
}

/// The focused field's text, so the page's text box can show the same; "" without a field.
EMSCRIPTEN_KEEPALIVE const char* tolvex_field_text() {
    auto* pg = tolvex::platform::sdl::page;
    if (pg == nullptr || !pg->platform) {
        return "";
    }
    const auto field = pg->platform->focused();
    pg->fieldText = field ? field->text : std::string();
    return pg->fieldText.c_str();
}

} // extern "C"
