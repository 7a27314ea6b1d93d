#pragma once

#include "app/game.h"
#include "app/scenes.h"
#include "platform/headless/driver.h"
#include "platform/headless/headless.h"
#include "support/temp_dir.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::testing {

struct HarnessOptions {
    std::uint64_t seed = 1;
    /// Data folder to use; a fresh temporary one when empty.
    std::filesystem::path dataDir;
    bool simulator = false;
    /// Adjusts the build settings before the game starts (score address, reachability, ...).
    std::function<void(app::Config&)> config;
    /// Starts the game (start-up sequence, then the menu) in the constructor.
    bool start = true;
};

/// The whole game on the headless platform with the shipped assets: what the player would get,
/// driven by frames and touches. The reachability test fails fast by default (a closed local port).
class GameHarness {
public:
    explicit GameHarness(HarnessOptions options = {});
    ~GameHarness();

    platform::Platform& p() { return *platform_; }
    app::Game& game() { return *game_; }
    app::Globals& g() { return game_->g; }
    platform::headless::Records& records() { return records_; }
    const std::filesystem::path& dataDir() const { return dataDir_; }

    void frames(int n);
    /// Advances until `pred` holds, at most `maxFrames`; returns whether it held.
    bool runUntil(const std::function<bool()>& pred, int maxFrames);
    void tap(float x, float y);
    void touch(platform::TouchPhase phase, float x, float y);
    /// Taps the centre of the front-most visible object showing `assetOrText` (an image or sprite
    /// asset path, or a text label's text); fails the test if there is none.
    void tapOn(std::string_view assetOrText);

    std::string scene() { return platform_->scenes().current(); }
    /// The same JSON the driver's `dump` prints.
    nlohmann::json dump();
    /// Visible leaves of the display list (as in the dump) whose asset or text equals `assetOrText`.
    std::vector<nlohmann::json> find(std::string_view assetOrText);
    /// The scene object shown now, as its concrete type (null if it is not one).
    template <class T> T* currentScene() {
        return dynamic_cast<T*>(platform_->scenes().scene(platform_->scenes().current()));
    }

private:
    std::unique_ptr<TempDir> temp_;
    std::filesystem::path dataDir_;
    platform::headless::Records records_;
    std::unique_ptr<platform::Platform> platform_;
    std::unique_ptr<app::Game> game_;
};

} // namespace tolvex::testing
