#pragma once

#include "app/game.h"
#include "platform/headless/headless.h"
#include "registry/scene_registry.h"
#include "replay/recorder.h"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace tolvex::bench {

/// The whole game, headless, recording its runs in memory only, as `tolvex --autoplay` and
/// `tolvex --replay` have it: the benchmark stores nothing. Its data folder is a temporary one of
/// its own (named after `name`, the process and the seed), gone with it.
class RecordingWorld {
public:
    RecordingWorld(const std::string& name, std::uint64_t seed)
        : dir_(std::filesystem::temp_directory_path() /
               ("tolvex-" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(seed))) {
        std::filesystem::create_directories(dir_);
        platform::PlatformSettings settings;
        settings.dataDir = dir_;
        settings.resourceDir = TOLVEX_SOURCE_RESOURCES;
        settings.seed = seed;
        settings.simulator = true;
        p_ = std::make_unique<platform::Platform>(settings, [this](platform::Platform& pl) {
            return platform::headless::makeBackend(pl, records_);
        });
        game_ = std::make_unique<app::Game>(*p_, app::Config{});
        registry::registerScenes(*game_);
        game_->runJournal = std::make_unique<replay::Recorder>(*game_, std::filesystem::path());
        game_->start();
        game_->prefs.holdSaves(true);
    }
    ~RecordingWorld() {
        game_.reset();
        p_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    RecordingWorld(const RecordingWorld&) = delete;
    RecordingWorld& operator=(const RecordingWorld&) = delete;

    platform::Platform& p() { return *p_; }
    app::Game& game() { return *game_; }
    replay::Recorder& recorder() { return *replay::recorderOf(*game_); }

private:
    std::filesystem::path dir_;
    platform::headless::Records records_;
    std::unique_ptr<platform::Platform> p_;
    std::unique_ptr<app::Game> game_;
};

} // namespace tolvex::bench
