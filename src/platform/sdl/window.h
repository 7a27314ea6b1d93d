#pragma once

#include "platform/engine/platform.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <string>

namespace tolvex::platform::sdl {

struct WindowOptions {
    int width = 960;
    int height = 640;
    bool fullscreen = false;
    /// The picture of the window's icon (an asset; drawn on a clear square). Empty: none.
    std::string icon;
    /// Adds the game's own parts to a dump of the running game, where the window offers one (the
    /// web page's test hook); empty when there is nothing to add.
    std::function<void(nlohmann::json&)> dumpGame;
    /// The window only shows the game: the player's touches and keys do not reach it (a recorded
    /// run or the autoplayer plays). Closing the window still ends it.
    bool watchOnly = false;
    /// Asked after each frame; true closes the window as the player would.
    std::function<bool()> finished;
};

/// Runs the game in a resizable window (or full screen) at 30 frames per second until the player
/// closes it: the content area is letterboxed and centred, the mouse acts as touch, keys and text
/// input reach the platform. `start` runs once, when the platform is ready, and returns what the
/// game keeps alive; that is released before the platform goes. Returns the exit status.
int runWindow(PlatformSettings settings, WindowOptions options,
              const std::function<std::shared_ptr<void>(Platform&)>& start);

} // namespace tolvex::platform::sdl
