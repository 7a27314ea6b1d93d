#include "platform/headless/headless.h"

#include "platform/device_id.h"
#include "platform/number.h"
#include "platform/sdl/audio.h"
#include "platform/sdl/media.h"
#include "platform/sdl/renderer.h"

#include <SDL.h>
#include <SDL_image.h>

#include <map>
#include <memory>

namespace tolvex::platform::headless {

namespace {

// Real requests, each one noted for the dump.
class RecordingHttp : public Http {
public:
    RecordingHttp(std::unique_ptr<Http> inner, Records& records)
        : inner_(std::move(inner)), records_(records) {}
    void get(const std::string& url, std::function<void(const HttpResult&)> done) override {
        records_.http.push_back(url);
        inner_->get(url, std::move(done));
    }
    std::size_t pending() const override { return inner_->pending(); }

private:
    std::unique_ptr<Http> inner_;
    Records& records_;
};

class RecordingAds : public Ads {
public:
    explicit RecordingAds(Records& records) : records_(records) {}
    // The application id is a secret of the build: the record only says whether there is one.
    void init(const std::string& provider, const std::string& appId) override {
        records_.ads.push_back(
            {{"call", "init"}, {"provider", provider}, {"appId", appId.empty() ? "" : "<set>"}});
    }
    void show(const std::string& kind) override {
        records_.ads.push_back({{"call", "show"}, {"kind", kind}});
    }

private:
    Records& records_;
};

// A software drawing surface of one screen size, kept so textures survive between shots.
class Canvas {
public:
    Canvas(ScreenSize screen, std::shared_ptr<sdl::Media> media) {
        surface_ = SDL_CreateRGBSurfaceWithFormat(0, screen.w, screen.h, 32, SDL_PIXELFORMAT_ARGB8888);
        if (surface_ != nullptr) {
            target_ = SDL_CreateSoftwareRenderer(surface_);
        }
        if (target_ != nullptr) {
            drawer_ = std::make_unique<sdl::Renderer>(target_, std::move(media));
        }
    }
    ~Canvas() {
        drawer_.reset();
        if (target_ != nullptr) {
            SDL_DestroyRenderer(target_);
        }
        if (surface_ != nullptr) {
            SDL_FreeSurface(surface_);
        }
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    bool ready() const { return drawer_ != nullptr; }

    bool shoot(Platform& platform, const std::filesystem::path& png) {
        drawer_->draw(platform, sdl::letterbox(surface_->w, surface_->h));
        SDL_RenderFlush(target_);
        std::error_code ec;
        if (png.has_parent_path()) {
            std::filesystem::create_directories(png.parent_path(), ec);
        }
        return IMG_SavePNG(surface_, png.string().c_str()) == 0;
    }

private:
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* target_ = nullptr;
    std::unique_ptr<sdl::Renderer> drawer_;
};

class RecordingSystem : public System {
public:
    RecordingSystem(Platform& platform, Records& records, std::shared_ptr<sdl::Media> media)
        : platform_(platform), records_(records), media_(std::move(media)) {}
    void openUrl(const std::string& url) override { records_.urls.push_back(url); }
    std::string deviceId() override {
        if (!haveId_) {
            id_ = loadOrCreateDeviceId(platform_.settings().dataDir, platform_.log);
            haveId_ = true;
        }
        return id_;
    }
    void hideStatusBar() override {}
    void setTextInputActive(bool) override {}

    Canvas* canvas(ScreenSize screen) {
        const std::pair key{screen.w, screen.h};
        auto it = canvases_.find(key);
        if (it == canvases_.end()) {
            it = canvases_.emplace(key, std::make_unique<Canvas>(screen, media_)).first;
        }
        return it->second->ready() ? it->second.get() : nullptr;
    }

private:
    Platform& platform_;
    Records& records_;
    std::shared_ptr<sdl::Media> media_;
    bool haveId_ = false;
    std::string id_;
    std::map<std::pair<int, int>, std::unique_ptr<Canvas>> canvases_;
};

} // namespace

Backend makeBackend(Platform& platform, Records& records) {
    // Smooth scaling in screenshots, as in the window.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    auto media = std::make_shared<sdl::Media>(platform.settings().resourceDir, platform.log);
    Backend b;
    b.images = std::make_unique<sdl::MediaImages>(media);
    b.text = std::make_unique<sdl::MediaText>(media);
    b.audio = std::make_unique<sdl::MixerAudio>(platform.settings().resourceDir, platform.log,
                                                sdl::MixerAudio::Timing::Virtual);
    b.http = std::make_unique<RecordingHttp>(makeCurlHttp(platform.events), records);
    b.ads = std::make_unique<RecordingAds>(records);
    b.system = std::make_unique<RecordingSystem>(platform, records, media);
    return b;
}

bool parseScreenSize(std::string_view text, ScreenSize& out) {
    const auto x = text.find('x');
    if (x == std::string_view::npos) {
        return false;
    }
    const auto w = parseNumber(text.substr(0, x), 1, kMaxScreenSide);
    const auto h = parseNumber(text.substr(x + 1), 1, kMaxScreenSide);
    if (!w || !h) {
        return false;
    }
    out = {*w, *h};
    return true;
}

bool writeScreenshot(Platform& platform, const std::filesystem::path& png, int scale) {
    if (scale < 1 || scale > 8) {
        platform.log.line("screenshot: scale must be 1 to 8");
        return false;
    }
    return writeScreenshot(platform, png, ScreenSize::ofScale(scale));
}

bool writeScreenshot(Platform& platform, const std::filesystem::path& png, ScreenSize screen) {
    if (screen.w < 1 || screen.h < 1 || screen.w > kMaxScreenSide || screen.h > kMaxScreenSide) {
        platform.log.line("screenshot: each side of the screen must be 1 to " +
                          std::to_string(kMaxScreenSide));
        return false;
    }
    // The headless backend keeps one canvas per screen size; any other backend gets a fresh one.
    std::unique_ptr<Canvas> own;
    Canvas* canvas = nullptr;
    if (auto* sys = dynamic_cast<RecordingSystem*>(&platform.system())) {
        canvas = sys->canvas(screen);
    } else {
        std::shared_ptr<sdl::Media> media;
        if (auto* images = dynamic_cast<sdl::MediaImages*>(&platform.images())) {
            media = images->media();
        } else {
            media = std::make_shared<sdl::Media>(platform.settings().resourceDir, platform.log);
        }
        own = std::make_unique<Canvas>(screen, media);
        canvas = own->ready() ? own.get() : nullptr;
    }
    if (canvas == nullptr) {
        platform.log.line(std::string("screenshot: no drawing surface: ") + SDL_GetError());
        return false;
    }
    if (!canvas->shoot(platform, png)) {
        platform.log.line("screenshot: cannot write " + png.string() + ": " + SDL_GetError());
        return false;
    }
    return true;
}

} // namespace tolvex::platform::headless
