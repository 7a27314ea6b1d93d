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

/// Frames after a scene change, an overlay's fade or a fading button until the picture is settled:
/// the effect's length, and a few frames more so that its last step has surely been drawn.
inline constexpr int kSettleFrames =
    static_cast<int>(platform::SceneManager::kEffectTime / platform::kFrameTime) + 3;
/// Frames after a change with a fade until the new screen has begun to show (its half of the effect
/// has begun) and so takes taps, while the effect still plays.
inline constexpr int kFadingInFrames =
    static_cast<int>(platform::SceneManager::kEffectTime / 2 / platform::kFrameTime) + 1;

/// Where an object is drawn: its centre and, where given (not negative), its size, in content units.
struct Box {
    float x, y;
    float w = -1, h = -1;
};

/// Content points that several tests tap.
namespace places {
/// The run's pause button, below the music toggle on the right edge.
inline constexpr float kPauseX = 480, kPauseY = 70;
/// The music toggle, on the right edge of every screen that has one.
inline constexpr float kMusicX = 480, kMusicY = 30;
/// The menu button in the top-left corner of the leaderboards and the mode selection.
inline constexpr float kCornerMenuX = 15, kCornerMenuY = 15;
/// The pause overlay's two buttons on its panel's lower half: the menu on the left, resume on the
/// right.
inline constexpr float kOverlayMenuX = 190, kOverlayResumeX = 290, kOverlayButtonsY = 160 + 113.0f / 4;
} // namespace places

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
    /// Checks that one visible object shows `assetOrText`, drawn at `box`; returns it (null if none).
    /// Failures name the object and what was drawn instead.
    nlohmann::json expectPlaced(std::string_view assetOrText, Box box);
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
