// What a real frame of a run costs to draw: the game's own pictures, at the places a run puts them.
// Four free runs are held at different moments (the never-losing run world, seeds fixed), each
// drawn by its renderer on one software target; the copies each frame makes are recorded once and
// replayed as plain SDL calls, with opaque pictures unblended, and as they were drawn before opaque
// pictures were told apart (every copy blended).

#include "platform/sdl/renderer.h"
#include "support/run_world.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tolvex;
using platform::sdl::DrawnCopy;

// The moments of the runs, in frames from the start: the hero running, jumping, slowed by blocks.
constexpr int kMoments[] = {240, 600, 1200, 2400};
constexpr int kFrames = static_cast<int>(std::size(kMoments));

double nowUs() {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class RunFrames {
public:
    RunFrames(int w, int h) {
        surface_ = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        target_ = SDL_CreateSoftwareRenderer(surface_);
        box_ = platform::sdl::letterbox(w, h);
        for (int i = 0; i < kFrames; ++i) {
            Frame f;
            f.world = std::make_unique<bench::RunWorld>(bench::RunWorld::Options{
                .seed = 7,
                .resources = TOLVEX_SOURCE_RESOURCES,
                .dataDir = std::filesystem::temp_directory_path() /
                           ("tolvex-run-frames-bench-" + std::to_string(::getpid()) + "-" +
                            std::to_string(w) + "x" + std::to_string(h) + "-" + std::to_string(i)),
                .nowUs = nowUs,
            });
            for (int t = 0; t < kMoments[i]; ++t) {
                f.world->tick();
            }
            running_ = running_ && f.world->running();
            const auto media =
                dynamic_cast<platform::sdl::MediaImages&>(f.world->platform().images()).media();
            f.renderer = std::make_unique<platform::sdl::Renderer>(target_, media);
            // The first draw makes the textures; the second is the frame as every later one draws it.
            drawWithRenderer(f);
            f.renderer->recordCopies(&f.copies);
            drawWithRenderer(f);
            f.renderer->recordCopies(nullptr);
            frames_.push_back(std::move(f));
        }
    }
    ~RunFrames() {
        frames_.clear();
        SDL_DestroyRenderer(target_);
        SDL_FreeSurface(surface_);
    }
    RunFrames(const RunFrames&) = delete;
    RunFrames& operator=(const RunFrames&) = delete;

    bool running() const { return running_; }

    void drawWithRenderer(int i) { drawWithRenderer(frames_[static_cast<std::size_t>(i)]); }

    // The recorded copies as plain SDL calls: the same textures, rectangles and fades.
    void drawCopies(int i, bool allBlended) {
        SDL_SetRenderDrawColor(target_, 0, 0, 0, 255);
        SDL_RenderClear(target_);
        platform::sdl::replayCopies(target_, frames_[static_cast<std::size_t>(i)].copies, allBlended);
        SDL_RenderFlush(target_);
    }
    // Whether the replay draws exactly what the renderer drew, for every frame.
    bool replaySamePixels() {
        std::vector<Uint32> a;
        for (int i = 0; i < kFrames; ++i) {
            drawWithRenderer(i);
            a.assign(static_cast<Uint32*>(surface_->pixels),
                     static_cast<Uint32*>(surface_->pixels) + surface_->h * surface_->pitch / 4);
            drawCopies(i, false);
            const bool same = std::memcmp(a.data(), surface_->pixels, a.size() * 4) == 0;
            if (!same) {
                return false;
            }
        }
        return true;
    }

    double copiesPerFrame() const {
        std::size_t n = 0;
        for (const Frame& f : frames_) {
            n += f.copies.size();
        }
        return static_cast<double>(n) / kFrames;
    }
    double unblendedShare() const {
        std::size_t n = 0, none = 0;
        for (const Frame& f : frames_) {
            for (const DrawnCopy& c : f.copies) {
                ++n;
                none += c.blend == SDL_BLENDMODE_NONE ? 1 : 0;
            }
        }
        return n == 0 ? 0 : static_cast<double>(none) / static_cast<double>(n);
    }

private:
    struct Frame {
        std::unique_ptr<bench::RunWorld> world;
        std::unique_ptr<platform::sdl::Renderer> renderer;
        std::vector<DrawnCopy> copies;
    };

    void drawWithRenderer(Frame& f) {
        f.renderer->draw(f.world->platform(), box_);
        SDL_RenderFlush(target_);
    }

    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* target_ = nullptr;
    platform::sdl::Letterbox box_;
    std::vector<Frame> frames_;
    bool running_ = true;
};

// By screen size, made on first use and let go by `main`: a run holds its data folder's lock, whose
// table, made after this one, would be gone before it at exit.
std::map<std::pair<int, int>, std::unique_ptr<RunFrames>>& allFrames() {
    static std::map<std::pair<int, int>, std::unique_ptr<RunFrames>> all;
    return all;
}

RunFrames& frames(int w, int h) {
    auto& f = allFrames()[{w, h}];
    if (!f) {
        f = std::make_unique<RunFrames>(w, h);
    }
    return *f;
}

// Each iteration draws one of the recorded moments, in turn.
void BM_RunFrameRenderer(benchmark::State& state) {
    RunFrames& f = frames(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!f.running()) {
        state.SkipWithError("a run ended before its moment");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        f.drawWithRenderer(i);
        i = (i + 1) % kFrames;
    }
    state.counters["copies_per_frame"] = f.copiesPerFrame();
}

void BM_RunFramePlainCopies(benchmark::State& state) {
    RunFrames& f = frames(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const bool same = f.replaySamePixels();
    int i = 0;
    for (auto _ : state) {
        f.drawCopies(i, false);
        i = (i + 1) % kFrames;
    }
    state.counters["same_pixels"] = same ? 1 : 0;
    state.counters["unblended_share"] = f.unblendedShare();
}

void BM_RunFrameAllBlended(benchmark::State& state) {
    RunFrames& f = frames(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    int i = 0;
    for (auto _ : state) {
        f.drawCopies(i, true);
        i = (i + 1) % kFrames;
    }
}

// The window's default size (the content area at scale 2) and a 19.5:9 phone.
void screens(benchmark::internal::Benchmark* b) {
    b->Args({960, 640})->Args({2340, 1080})->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_RunFrameRenderer)->Apply(screens);
BENCHMARK(BM_RunFramePlainCopies)->Apply(screens);
BENCHMARK(BM_RunFrameAllBlended)->Apply(screens);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    allFrames().clear();
    return 0;
}
