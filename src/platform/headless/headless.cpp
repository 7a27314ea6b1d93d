#include "platform/headless/headless.h"

#include "platform/engine/device_id.h"
#include "platform/engine/number.h"
#include "platform/engine/store_files.h"
#include "platform/sdl/audio.h"
#include "platform/sdl/media.h"
#include "platform/sdl/renderer.h"

#include <SDL.h>
#include <SDL_image.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tolvex::platform::headless {

namespace {

// A picture's PNG bytes, made in memory so that the file is written in one piece.
std::optional<std::string> encodePng(SDL_Surface* surface) {
    SDL_RWops* rw = SDL_AllocRW();
    if (rw == nullptr) {
        return std::nullopt;
    }
    std::string bytes;
    rw->type = SDL_RWOPS_UNKNOWN;
    rw->hidden.unknown.data1 = &bytes;
    rw->size = [](SDL_RWops* ctx) -> Sint64 {
        return static_cast<Sint64>(static_cast<std::string*>(ctx->hidden.unknown.data1)->size());
    };
    // Only where it stands can be asked: the encoder writes straight through.
    rw->seek = [](SDL_RWops* ctx, Sint64 offset, int whence) -> Sint64 {
        const auto* out = static_cast<std::string*>(ctx->hidden.unknown.data1);
        return offset == 0 && whence != RW_SEEK_SET ? static_cast<Sint64>(out->size()) : -1;
    };
    rw->read = [](SDL_RWops*, void*, size_t, size_t) -> size_t { return 0; };
    rw->write = [](SDL_RWops* ctx, const void* from, size_t size, size_t count) -> size_t {
        static_cast<std::string*>(ctx->hidden.unknown.data1)
            ->append(static_cast<const char*>(from), size * count);
        return count;
    };
    rw->close = [](SDL_RWops* ctx) -> int {
        SDL_FreeRW(ctx);
        return 0;
    };
    if (IMG_SavePNG_RW(surface, rw, 1) != 0 || bytes.empty()) {
        return std::nullopt;
    }
    return bytes;
}

// Real requests, each one noted for the dump.
class RecordingHttp : public Http {
public:
    RecordingHttp(std::unique_ptr<Http> inner, Records& records)
        : inner_(std::move(inner)), records_(records) {}
    void get(const std::string& url, std::function<void(const HttpResult&)> done) override {
        records_.http.push_back(url);
        inner_->get(url, std::move(done));
    }
    void send(HttpRequest request, std::function<void(const HttpResult&)> done) override {
        (request.method == "GET" ? records_.http : records_.posts).push_back(request.url);
        inner_->send(std::move(request), std::move(done));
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

    /// Draws the frame and writes it to `png`, whole or not at all; returns why it could not.
    std::optional<std::string> shoot(Platform& platform, const std::filesystem::path& png) {
        drawer_->draw(platform, sdl::letterbox(surface_->w, surface_->h));
        SDL_RenderFlush(target_);
        const auto bytes = encodePng(surface_);
        if (!bytes) {
            return std::string("cannot encode the picture: ") + SDL_GetError();
        }
        // Into a file of its own first, then renamed: a full disk leaves no cut picture behind,
        // and a folder that is not there is an error, not made on a guess.
        return replaceAtomically(systemFiles(), png, *bytes);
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
    if (const auto failed = canvas->shoot(platform, png)) {
        platform.log.line("screenshot: cannot write " + png.string() + ": " + *failed);
        return false;
    }
    return true;
}

} // namespace tolvex::platform::headless
