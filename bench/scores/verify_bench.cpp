// What a proof costs the score service: replay::verify, the call it makes, on competition runs of
// 30 s and 3 min played by the autoplayer on the headless game and left through the pause
// menu at that length, every upgrade bought (a run that ends earlier is played again on the next
// seed), and on the longest autoplayed run of 40 (BM_VerifyProof/0: none lasts ten minutes). Each
// benchmark verifies its record again and again on one thread, a fresh game each time as the service does,
// and reports the median and p99 of one verification and the proofs verified per second on that core.
#include "app/game.h"
#include "autoplay/autoplayer.h"
#include "replay/recorder.h"
#include "support/recording_world.h"
#include "verify/verify.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tolvex::replay {
namespace {

constexpr int kFramesPerSecond = 30;
// Longer than any autoplayed run: an hour.
constexpr std::int64_t kLongest = std::int64_t{3600} * kFramesPerSecond;

// The whole game, headless, recording in memory only.
struct World : bench::RecordingWorld {
    explicit World(std::uint64_t seed) : RecordingWorld("verify-bench", seed) {}
};

void tap(platform::Platform& p, float x, float y) {
    p.touch(platform::TouchPhase::Began, x, y);
    p.tick();
    p.touch(platform::TouchPhase::Ended, x, y);
    p.tick();
}

// A competition run of `seconds`, the autoplayer playing it, then left through the pause menu; 0:
// the longest of the first 40 seeds' runs, as it ended (no autoplayed run lasts ten minutes).
const std::string& recordOf(int seconds) {
    static std::map<int, std::string> made;
    if (const auto found = made.find(seconds); found != made.end()) {
        return found->second;
    }
    const std::int64_t frames = seconds > 0 ? std::int64_t{seconds} * kFramesPerSecond : kLongest;
    std::optional<RunRecord> longest;
    for (std::uint64_t seed = 1; seed <= (seconds > 0 ? 400u : 40u); ++seed) {
        World w(seed);
        // Every upgrade bought: the autoplayer's runs last longer.
        w.game().g.myMagnet->setMagnetValue(6);
        w.game().g.shieldValue = 6;
        w.game().g.giftValue = 6;
        auto player = std::make_unique<autoplay::Autoplayer>(
            w.p(), autoplay::Autoplayer::Options{.scene = "worldcompetition", .framesBetweenRuns = 1});
        while (!w.recorder().running()) {
            w.p().tick();
        }
        const std::int64_t start = w.recorder().current()->start.frame;
        while (w.recorder().running() && w.p().clock.frame() - start < frames) {
            w.p().tick();
        }
        if (!w.recorder().running()) {
            const RunRecord& ended = *w.recorder().current();
            if (seconds == 0 && (!longest || ended.end.frame - ended.start.frame >
                                                 longest->end.frame - longest->start.frame)) {
                longest = ended;
            }
            continue;
        }
        player.reset();
        // The finger lifts, then the pause button and the pause overlay's menu button.
        w.p().touch(platform::TouchPhase::Ended, autoplay::Autoplayer::kFingerX,
                    autoplay::Autoplayer::kFingerY);
        tap(w.p(), 480, 70);
        for (int f = 0; f < 30 && w.recorder().running(); ++f) {
            w.p().tick();
        }
        tap(w.p(), 190, 188);
        for (int f = 0; f < 60 && w.recorder().running(); ++f) {
            w.p().tick();
        }
        if (w.recorder().running()) {
            continue;
        }
        return made.emplace(seconds, writeRecord(*w.recorder().current())).first->second;
    }
    if (longest) {
        return made.emplace(seconds, writeRecord(*longest)).first->second;
    }
    throw std::runtime_error("no autoplayed run lasted " + std::to_string(seconds) + " s");
}

void BM_VerifyProof(benchmark::State& state) {
    const std::string& record = recordOf(static_cast<int>(state.range(0)));
    const RunRecord parsed = *readRecord(record).record;
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const Verdict verdict = verify(record);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (verdict.kind != Verdict::Kind::Matched) {
            state.SkipWithError(verdict.reason.c_str());
            return;
        }
    }
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) {
        return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * static_cast<double>(ms.size())))];
    };
    double total = 0;
    for (const double m : ms) {
        total += m;
    }
    state.counters["median_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    state.counters["proofs_per_s"] = 1000.0 * static_cast<double>(ms.size()) / total;
    state.counters["frames"] = static_cast<double>(parsed.end.frame - parsed.start.frame);
    state.counters["inputs"] = static_cast<double>(parsed.inputs.size());
}
BENCHMARK(BM_VerifyProof)->Arg(30)->Arg(180)->Arg(0)->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tolvex::replay

BENCHMARK_MAIN();
