// What the display tree costs on top of the SDL calls it makes: a busy screen (600 pictures of a few
// textures, 20 labels) drawn by the renderer, against the same copies made directly, on a software
// renderer at scale 2 (960x640). Also counts the textures made in frames where nothing changed.

#include "platform/engine/platform.h"
#include "platform/headless/headless.h"
#include "platform/sdl/media.h"
#include "platform/sdl/renderer.h"

#include <SDL.h>
#include <SDL_image.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace tolvex::platform;

constexpr int kScale = 2;
constexpr int kPictures = 600;
constexpr int kSpriteEvery = 4; // one picture in four is a sprite frame
constexpr int kLabels = 20;

struct Picture {
    std::string asset;
    int w, h;
    Color color;
};
const Picture kPictureFiles[] = {
    {"images/coin.png", 16, 16, {250, 200, 40}},
    {"images/block.png", 48, 24, {120, 90, 60}},
    {"images/tree.png", 32, 48, {40, 160, 60}},
    {"images/cloud.png", 64, 32, {230, 230, 240}},
};
const char* kSheet = "images/hero.png"; // six 24x32 frames
constexpr int kSheetFrames = 6, kFrameW = 24, kFrameH = 32;

void writePng(const std::filesystem::path& file, int w, int h, Color c, bool stripes) {
    std::filesystem::create_directories(file.parent_path());
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch);
        for (int x = 0; x < w; ++x) {
            // Soft edges, as real art has: some pixels blend.
            const bool edge = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            const Uint32 a = edge ? 0x80 : 0xFF;
            const int shade = stripes ? (x * 7) % 64 : 0;
            row[x] = (a << 24) | (static_cast<Uint32>(std::max(0, c.r - shade)) << 16) | (Uint32{c.g} << 8) |
                     Uint32{c.b};
        }
    }
    IMG_SavePNG(s, file.string().c_str());
    SDL_FreeSurface(s);
}

// One draw call of the direct version: a texture, a source and a destination in target pixels.
struct Copy {
    SDL_Texture* texture;
    SDL_Rect src;
    bool whole;
    SDL_Rect dst;
};

class Scene {
public:
    Scene() {
        root_ =
            std::filesystem::temp_directory_path() / ("tolvex-render-bench-" + std::to_string(::getpid()));
        for (const Picture& p : kPictureFiles) {
            writePng(root_ / p.asset, p.w, p.h, p.color, false);
            writePng(root_ / sdl::hiResName(p.asset), p.w * 2, p.h * 2, p.color, false);
        }
        writePng(root_ / kSheet, kFrameW * kSheetFrames, kFrameH, {200, 60, 60}, true);
        writePng(root_ / sdl::hiResName(kSheet), 2 * kFrameW * kSheetFrames, 2 * kFrameH, {200, 60, 60},
                 true);

        PlatformSettings settings;
        settings.resourceDir = root_;
        settings.dataDir = root_ / "data";
        platform_ = std::make_unique<Platform>(
            settings, [this](Platform& p) { return headless::makeBackend(p, records_); });
        Stage& stage = platform_->stage();
        GroupPtr world = stage.newGroup(stage);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> x(0, 460), y(0, 300);
        for (int i = 0; i < kPictures; ++i) {
            if (i % kSpriteEvery == 0) {
                SpritePtr s =
                    stage.newSprite(*world, {kSheet, kFrameW, kFrameH, kSheetFrames, Millis{600}, true});
                s->x = x(rng);
                s->y = y(rng);
                s->setFrame(1 + i % kSheetFrames);
            } else {
                const Picture& p = kPictureFiles[i % 4];
                stage.newImage(*world, p.asset, x(rng), y(rng));
            }
        }
        GroupPtr hud = stage.newGroup(stage);
        for (int i = 0; i < kLabels; ++i) {
            TextPtr t = stage.newText(*hud, "Label " + std::to_string(i) + ": 12345", 10 + 230.0f * (i % 2),
                                      10 + 15.0f * (i / 2), 12, i % 3 == 0);
            t->color = {255, 255, 255};
            labels_.push_back(t);
        }

        surface_ =
            SDL_CreateRGBSurfaceWithFormat(0, 480 * kScale, 320 * kScale, 32, SDL_PIXELFORMAT_ARGB8888);
        target_ = SDL_CreateSoftwareRenderer(surface_);
        media_ = dynamic_cast<sdl::MediaImages&>(platform_->images()).media();
        renderer_ = std::make_unique<sdl::Renderer>(target_, media_);
        box_ = sdl::letterbox(surface_->w, surface_->h);
        buildCopies();
    }

    ~Scene() {
        renderer_.reset();
        for (SDL_Texture* t : own_) {
            SDL_DestroyTexture(t);
        }
        SDL_DestroyRenderer(target_);
        SDL_FreeSurface(surface_);
        platform_.reset();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    void drawWithRenderer() {
        renderer_->draw(*platform_, box_);
        SDL_RenderFlush(target_);
    }

    void drawDirect() {
        SDL_SetRenderDrawColor(target_, 0, 0, 0, 255);
        SDL_RenderClear(target_);
        for (const Copy& c : copies_) {
            SDL_RenderCopy(target_, c.texture, c.whole ? nullptr : &c.src, &c.dst);
        }
        SDL_RenderFlush(target_);
    }

    const sdl::RenderStats& stats() const { return renderer_->stats(); }
    TextPtr& label(int i) { return labels_[static_cast<std::size_t>(i)]; }

private:
    SDL_Texture* load(const std::string& asset) {
        SDL_Surface* s = IMG_Load((root_ / asset).string().c_str());
        SDL_Texture* t = SDL_CreateTextureFromSurface(target_, s);
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        SDL_FreeSurface(s);
        own_.push_back(t);
        return t;
    }

    // The same textures (the @2x files at this scale) at the same places, computed once.
    void buildCopies() {
        std::map<std::string, SDL_Texture*> textures;
        const auto texture = [&](const std::string& asset) {
            auto it = textures.find(asset);
            if (it == textures.end()) {
                it = textures.emplace(asset, load(sdl::hiResName(asset))).first;
            }
            return it->second;
        };
        const auto rect = [&](const WorldBox& b) {
            return SDL_Rect{static_cast<int>(box_.offsetX + (b.cx - b.w / 2) * box_.scale),
                            static_cast<int>(box_.offsetY + (b.cy - b.h / 2) * box_.scale),
                            static_cast<int>(b.w * box_.scale), static_cast<int>(b.h * box_.scale)};
        };
        forEachVisible(platform_->stage(), [&](const DisplayObject& o) {
            const WorldBox b = worldBox(o);
            if (o.kind() == Kind::Image) {
                copies_.push_back({texture(static_cast<const Image&>(o).asset()), {}, true, rect(b)});
            } else if (o.kind() == Kind::Sprite) {
                const auto& s = static_cast<const Sprite&>(o);
                const SDL_Rect src{static_cast<int>(s.frameLeft()) * 2, 0, kFrameW * 2, kFrameH * 2};
                copies_.push_back({texture(s.sequence().sheet), src, false, rect(b)});
            } else if (o.kind() == Kind::Text) {
                const auto& t = static_cast<const Text&>(o);
                TTF_Font* f = media_->font(t.bold(), static_cast<int>(t.fontSize()) * kScale);
                SDL_Surface* s = TTF_RenderUTF8_Blended(f, t.text().c_str(), SDL_Color{255, 255, 255, 255});
                SDL_Texture* tex = SDL_CreateTextureFromSurface(target_, s);
                SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
                SDL_FreeSurface(s);
                own_.push_back(tex);
                copies_.push_back({tex, {}, true, rect(b)});
            }
        });
    }

    std::filesystem::path root_;
    headless::Records records_;
    std::unique_ptr<Platform> platform_;
    std::vector<TextPtr> labels_;
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* target_ = nullptr;
    std::shared_ptr<sdl::Media> media_;
    std::unique_ptr<sdl::Renderer> renderer_;
    sdl::Letterbox box_;
    std::vector<Copy> copies_;
    std::vector<SDL_Texture*> own_;
};

Scene& scene() {
    static Scene s;
    return s;
}

void BM_DirectCopies(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        s.drawDirect();
    }
    state.counters["copies"] = kPictures + kLabels;
}

void BM_Renderer(benchmark::State& state) {
    Scene& s = scene();
    s.drawWithRenderer(); // the first frame makes the textures
    const sdl::RenderStats before = s.stats();
    for (auto _ : state) {
        s.drawWithRenderer();
    }
    const sdl::RenderStats after = s.stats();
    state.counters["textures_created"] = static_cast<double>(after.texturesCreated - before.texturesCreated);
    state.counters["texts_rasterised"] = static_cast<double>(after.textsRasterised - before.textsRasterised);
}

// A score label that changes every frame: one text rasterised per frame, the rest cached.
void BM_RendererOneLabelChanging(benchmark::State& state) {
    Scene& s = scene();
    s.drawWithRenderer();
    const sdl::RenderStats before = s.stats();
    static int score = 0; // never a text seen before, across the library's repeated runs
    for (auto _ : state) {
        s.label(0)->setText("Score " + std::to_string(++score));
        s.drawWithRenderer();
    }
    const sdl::RenderStats after = s.stats();
    state.counters["texts_rasterised_per_frame"] =
        benchmark::Counter(static_cast<double>(after.textsRasterised - before.textsRasterised),
                           benchmark::Counter::kAvgIterations);
    s.label(0)->setText("Label 0: 12345");
}

BENCHMARK(BM_DirectCopies)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Renderer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RendererOneLabelChanging)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
