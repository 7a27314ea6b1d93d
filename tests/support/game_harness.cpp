#include "support/game_harness.h"

#include "platform/dump/dump.h"
#include "registry/scene_registry.h"
#include "replay/recorder.h"

#include <gtest/gtest.h>

namespace tolvex::testing {

GameHarness::GameHarness(HarnessOptions options) {
    if (options.dataDir.empty()) {
        temp_ = std::make_unique<TempDir>();
        dataDir_ = temp_->path();
    } else {
        dataDir_ = options.dataDir;
    }
    platform::PlatformSettings settings;
    settings.dataDir = dataDir_;
    settings.resourceDir = TOLVEX_SOURCE_RESOURCES;
    settings.seed = options.seed;
    settings.simulator = options.simulator;
    settings.reachabilityTimeout = std::chrono::milliseconds(300);
    platform_ = std::make_unique<platform::Platform>(
        settings, [this](platform::Platform& pl) { return platform::headless::makeBackend(pl, records_); });
    app::Config config;
    config.reachabilityHost = "127.0.0.1";
    config.reachabilityPort = 1;
    config.scoreBaseUrl = "http://127.0.0.1:1";
    if (options.config) {
        options.config(config);
    }
    game_ = std::make_unique<app::Game>(*platform_, config);
    registry::registerScenes(*game_);
    // Recorded as the player's game records them, into the data folder's replays/.
    replay::startRecording(*game_);
    if (options.start) {
        game_->start();
    }
}

GameHarness::~GameHarness() {
    game_.reset();
    platform_.reset();
}

void GameHarness::frames(int n) {
    for (int i = 0; i < n; ++i) {
        platform_->tick();
    }
}

bool GameHarness::runUntil(const std::function<bool()>& pred, int maxFrames) {
    for (int i = 0; i < maxFrames; ++i) {
        if (pred()) {
            return true;
        }
        platform_->tick();
    }
    return pred();
}

void GameHarness::tap(float x, float y) {
    platform_->touch(platform::TouchPhase::Began, x, y);
    platform_->touch(platform::TouchPhase::Ended, x, y);
}

void GameHarness::touch(platform::TouchPhase phase, float x, float y) {
    platform_->touch(phase, x, y);
}

nlohmann::json GameHarness::dump() {
    nlohmann::json d = platform::dump::dumpPlatform(*platform_, records_);
    app::addGameDump(*game_, d);
    return d;
}

std::vector<nlohmann::json> GameHarness::find(std::string_view what) {
    std::vector<nlohmann::json> hits;
    const nlohmann::json d = platform::dump::dumpPlatform(*platform_, records_);
    for (const auto& o : d["display"]) {
        if ((o.contains("asset") && o["asset"] == what) || (o.contains("text") && o["text"] == what)) {
            hits.push_back(o);
        }
    }
    return hits;
}

nlohmann::json GameHarness::expectPlaced(std::string_view what, Box box) {
    const auto hits = find(what);
    EXPECT_EQ(hits.size(), 1u) << what << " should be shown once on " << scene();
    if (hits.empty()) {
        return nullptr;
    }
    const auto& o = hits.front();
    const auto expectAt = [&](const char* key, float want) {
        EXPECT_NEAR(o[key].get<float>(), want, 1e-3) << what << ": " << key << " drawn as " << o[key];
    };
    expectAt("x", box.x);
    expectAt("y", box.y);
    if (box.w >= 0) {
        expectAt("w", box.w);
    }
    if (box.h >= 0) {
        expectAt("h", box.h);
    }
    return o;
}

void GameHarness::tapOn(std::string_view what) {
    auto hits = find(what);
    ASSERT_FALSE(hits.empty()) << "nothing visible shows " << what << " on " << scene();
    const auto& o = hits.back();
    tap(o["x"].get<float>(), o["y"].get<float>());
}

} // namespace tolvex::testing
