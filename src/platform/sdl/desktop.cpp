#include "platform/sdl/desktop.h"

#include "platform/engine/device_id.h"
#include "platform/os/links.h"
#include "platform/sdl/audio.h"
#include "platform/sdl/media.h"

#include <SDL.h>

#include <system_error>
#include <thread>

namespace tolvex::platform::sdl {

namespace {

constexpr const char* kAdBackdrop = "images/buttons/helpbackground.png";
constexpr Color kAdMargins{20, 14, 48};

} // namespace

Backend windowBackend(Platform& platform, WindowMedia& made) {
    made.media = std::make_shared<Media>(platform.settings().resourceDir, platform.log);
    Backend b;
    b.images = std::make_unique<MediaImages>(made.media);
    b.text = std::make_unique<MediaText>(made.media);
    auto audio = std::make_unique<MixerAudio>(platform.settings().resourceDir, platform.log,
                                              MixerAudio::Timing::RealTime);
    made.mixer = audio.get();
    b.audio = std::move(audio);
    b.ads = std::make_unique<HouseAds>(platform);
    return b;
}

DesktopSystem::~DesktopSystem() {
    std::lock_guard lock(alive_->mutex);
    alive_->yes = false;
}

void DesktopSystem::openUrl(const std::string& url) {
#if defined(__EMSCRIPTEN__)
    if (SDL_OpenURL(url.c_str()) != 0) {
        platform_.log.line(std::string("cannot open a link: ") + SDL_GetError());
    }
#else
    // The opener may take its time (or wait for the browser): the game goes on meanwhile, and only
    // a link that could not be opened at all comes back, as a line of the log.
    try {
        std::thread([url, alive = alive_, &events = platform_.events, &log = platform_.log] {
            if (!os::openLink(url, os::runProgram)) {
                // The game may have ended meanwhile; then there is no one left to tell.
                std::lock_guard lock(alive->mutex);
                if (alive->yes) {
                    events.post([url, &log] { log.line("cannot open a link: " + url); });
                }
            }
        }).detach();
    } catch (const std::system_error&) {
        platform_.log.line("cannot open a link: " + url);
    }
#endif
}

std::string DesktopSystem::deviceId() {
    if (!haveId_) {
        id_ = loadOrCreateDeviceId(platform_.settings().dataDir, platform_.log);
        haveId_ = true;
    }
    return id_;
}

void DesktopSystem::setTextInputActive(bool active) {
    if (active) {
        SDL_StartTextInput();
    } else {
        SDL_StopTextInput();
    }
}

void HouseAds::init(const std::string& provider, const std::string& appId) {
    provider_ = provider;
    appId_ = appId;
}

bool HouseAds::showing() const {
    const auto g = shown_.lock();
    return g && !g->isRemoved();
}

void HouseAds::show(const std::string& kind) {
    if (kind != "interstitial" || showing()) {
        return;
    }
    Stage& stage = platform_.stage();
    GroupPtr ad = stage.newGroup(platform_.topLayer());
    ad->name = "house-ad";
    // The margins of a wide screen are covered too: the game does not show around the picture.
    ad->backing = kAdMargins;
    ImagePtr backdrop = stage.newImageRect(*ad, kAdBackdrop, kContentWidth, kContentHeight, 0, 0);
    backdrop->alpha = 0.94f;
    const auto label = [&](const char* text, float cy, float size, bool bold, Color color) {
        TextPtr t = stage.newText(*ad, text, 0, 0, size, bold);
        t->x = kContentWidth / 2;
        t->y = cy;
        t->color = color;
    };
    label("Tolvex", 110, 44, true, {255, 214, 90});
    label("Thanks for playing!", 170, 22, false, {255, 255, 255});
    label("Tap to close", 262, 14, false, {200, 200, 200});
    // Every touch goes to the top layer while the advertisement is up: the labels let taps through.
    std::weak_ptr<Group> weak = ad;
    backdrop->onTap = [weak] {
        if (auto g = weak.lock()) {
            g->removeSelf();
        }
    };
    shown_ = ad;
}

} // namespace tolvex::platform::sdl
